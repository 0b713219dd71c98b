#include "launcher/launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <climits>
#include <cstring>

extern char** environ;

namespace vx {

std::vector<std::string> InstallCommand(const std::string& package, const std::string& currentFolder, bool asRoot) {
  std::string path = package;
  if (!path.empty() && path.front() != '/' && !currentFolder.empty()) {
    path = currentFolder + (currentFolder.back() == '/' ? "" : "/") + package;
  }
  std::vector<std::string> argv;
  if (!asRoot) argv.emplace_back("pkexec");
  for (const char* word : {"apt-get", "install", "--yes"}) argv.emplace_back(word);
  argv.push_back(path);
  return argv;
}

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return rc;
  // Installers may run for many minutes: block until this one ends, through
  // any signal that interrupts the wait.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

int RunSetup(std::FILE* err) {
  char buffer[PATH_MAX];
  const std::string currentFolder = getcwd(buffer, sizeof buffer) ? buffer : "";
  const bool asRoot = geteuid() == 0;
  for (const char* package : {kToolPackage, kXmlPackage}) {
    const int error = RunAndWait(InstallCommand(package, currentFolder, asRoot));
    if (error != 0) {
      // The system's text in the user's language; the locale is loaded only
      // here, so a normal run does not pay for it.
      std::setlocale(LC_ALL, "");
      std::fprintf(err, "起動失敗 %x\n", static_cast<unsigned>(error));
      std::fprintf(err, "エラー内容\n%s\n", std::strerror(error));
      std::fflush(err);
      return 1;
    }
  }
  return 0;
}

}  // namespace vx
