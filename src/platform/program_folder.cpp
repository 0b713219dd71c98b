/*
 * Works out where the program lives and turns relative names with either separator into paths
 * below a folder. ProgramFolder tries the environment variable, then the executable's folder, then
 * the current folder. ProgramPath only edits text and never looks at the disk.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace vx {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

}  // namespace

std::string ProgramFolder() {
  if (const char* home = std::getenv("VEXTOR_HOME"); home && *home) {
    std::string folder = home;
    // A relative setting is joined to the current folder: "data" with /srv current gives
    // "/srv/data/".
    if (folder.front() != '/') folder = WithSlash(CurrentFolder()) + folder;
    return WithSlash(folder);
  }
  const std::string exe = ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return WithSlash(CurrentFolder());
  return exe.substr(0, slash + 1);
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the length has to come from its result.
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ProgramPath(const std::string& folder, std::string_view relative) {
  std::string path = folder.empty() ? std::string() : WithSlash(folder);
  // Empty, "." and ".." parts are dropped, so the result always stays below
  // the folder even when a part of the name came from outside.
  std::size_t start = 0;
  // Set once a part is written, so separators go only between kept parts: "a\..\b\" gives "a/b/"
  // below the folder, as ".." is dropped without removing "a".
  bool needSlash = false;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (needSlash) path.push_back('/');
      path.append(part);
      needSlash = true;
    }
    start = end + 1;
  }
  const bool endsInSeparator = !relative.empty() && (relative.back() == '\\' || relative.back() == '/');
  if (endsInSeparator && needSlash) path.push_back('/');
  return path;
}

}  // namespace vx
