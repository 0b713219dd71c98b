// Vextor entry point. "--init-home" prepares a program folder and "--extras"
// sets the extras' switch, both ending before any window exists; everything
// else starts the tool.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/register_schema.h"
#include "extras/audit_trail.h"
#include "extras/extras_settings.h"
#include "platform/core_limit.h"
#include "platform/program_folder.h"
#include "platform/shipped_data.h"
#include "ui/common/app_look.h"
#include "ui/app/vextor_app.h"

namespace {

// Creates the folders and, when there is none, the register of the program
// folder (VEXTOR_HOME or the executable's folder), then copies in the shipped
// files it lacks and, when there is no FTP account file, its commented
// template. An existing register or file is never touched.
int InitHome() {
  const std::string folder = vx::ProgramFolder();
  std::string report;
  int rc = vx::PrepareProgramFolder(folder, report);
  std::fprintf(rc == 0 ? stdout : stderr, "Vextor: %s\n", report.c_str());
  if (rc != 0) return 1;
  rc = vx::CopyShippedData(vx::ShippedDataFolder(vx::ExecutablePath(), VEXTOR_SOURCE_HOME), folder, report);
  std::fprintf(rc == 0 ? stdout : stderr, "Vextor: %s\n", report.c_str());
  if (rc != 0) return 1;
  bool created = false;
  rc = vx::InstallFtpAccountTemplate(folder, created, report);
  std::fprintf(rc == 0 ? stdout : stderr, "Vextor: %s\n", report.c_str());
  return rc == 0 ? 0 : 1;
}

// "--extras on|off" sets the switch of the program folder and ends.
int SwitchExtras(const char* word) {
  std::string report;
  const int rc = vx::SetExtrasSwitch(vx::ProgramFolder(), word ? word : "", report);
  std::fprintf(rc == 0 ? stdout : stderr, "Vextor: %s\n", report.c_str());
  if (rc == 0) vx::RecordExtrasSwitch(vx::ProgramFolder(), std::strcmp(word, "on") == 0);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any password is read: a crash writes no core file.
  if (!vx::ApplyCoreLimit(std::getenv(vx::kAllowCoreVariable)))
    std::fprintf(stderr, "Vextor: the core-file limit could not be set to 0\n");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--init-home") == 0) return InitHome();
    if (std::strcmp(argv[i], "--extras") == 0) return SwitchExtras(i + 1 < argc ? argv[i + 1] : nullptr);
  }
  // The command line as given, before the toolkit takes its own options out.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vextor"));
  if (!vx::ApplyAppLook(app)) std::fprintf(stderr, "Vextor: Qt's Japanese texts (qtbase_ja.qm) were not found\n");

  vx::VextorApp vextor;
  vx::StartupOptions options;
  options.commandLine = commandLine;
  if (!vextor.Start(options)) return 1;
  return vextor.Run();
}
