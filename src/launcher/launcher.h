#pragma once
// The installer launcher of the installation medium: installs the tool's
// package and then the XML runtime's package with the system package
// installer, each to its end. No window, no options.
#include <cstdio>
#include <string>
#include <vector>

namespace vx {

// The two packages, relative to the medium's root, in the order they run.
inline constexpr const char* kToolPackage = "Data/Lumo/ロメリア 管理用ツール.deb";
inline constexpr const char* kXmlPackage = "Data/libxml2/libxml2.deb";

// The command that installs one package: "apt-get install --yes" with the
// package path made absolute from `currentFolder`, behind "pkexec" when the
// launcher does not run as root (pkexec elevates and changes directory).
std::vector<std::string> InstallCommand(const std::string& package, const std::string& currentFolder, bool asRoot);

// Starts the command (searched in PATH, no shell, the launcher's own
// environment and folder) and waits for its end with no time limit. Result 0
// once it has ended, whatever its exit status; else the errno of the failed start.
int RunAndWait(const std::vector<std::string>& argv);

// The whole job. When a command cannot be started, writes "起動失敗 %x" and
// "エラー内容" with the system's text of the error to `err` and returns 1 at
// once; otherwise returns 0 after both installers have ended.
int RunSetup(std::FILE* err);

}  // namespace vx
