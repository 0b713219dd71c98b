// Vextor entry point. "--init-home" prepares a program folder and ends before
// any window exists; the window comes with the GUI.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/register_schema.h"
#include "platform/program_folder.h"

namespace {

// Creates the folders and, when there is none, the register of the program
// folder (VEXTOR_HOME or the executable's folder). An existing register is
// never touched.
int InitHome() {
  const std::string folder = vx::ProgramFolder();
  std::string report;
  const int rc = vx::PrepareProgramFolder(folder, report);
  std::fprintf(rc == 0 ? stdout : stderr, "Vextor: %s\n", report.c_str());
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--init-home") == 0) return InitHome();
  }
  std::printf("Vextor: the window is not built yet; the engine and register libraries and their tests are.\n");
  return 0;
}
