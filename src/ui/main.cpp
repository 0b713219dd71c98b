// Vextor entry point. The window comes with the GUI; until then the program
// only prepares program folders.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--init-home") == 0) {
      std::fprintf(stderr, "Vextor: --init-home is not available in this build\n");
      return 1;
    }
  }
  std::printf("Vextor: the window is not built yet; the engine and register libraries and their tests are.\n");
  return 0;
}
