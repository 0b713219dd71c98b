/*
 * Finds the data tree that belongs to an executable and fills a program folder from it without
 * replacing what is there. CopyShippedData walks the source tree, makes folders as it meets them
 * and hands each file the target lacks to CopyNew. The first failure ends the walk; files copied
 * before it stay, so a later run counts them as kept and goes on with the rest.
 */
#include "platform/shipped_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vx {
namespace fs = std::filesystem;
namespace {

// Empty must stay empty: CopyShippedData takes it as no source, while "/" would name the whole
// file system.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

enum class CopyResult { Copied, Kept, Failed };

// Copies `from` to a temporary file beside `to` and links it in under its
// name: link() refuses an existing name, so a file that appeared meanwhile is
// kept, and a copy cut short never leaves a half file under the real name.
CopyResult CopyNew(const fs::path& from, const fs::path& to, std::string& error) {
  // The temporary file sits in the target's own folder because link() cannot cross file systems.
  std::string tmp = to.string() + ".vxnew-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "Cannot create a file in " + to.parent_path().string() + ": " + std::strerror(errno);
    return CopyResult::Failed;
  }
  // Only the reserved name is needed. The file now exists, so the copy below has to be allowed to
  // overwrite it.
  close(fd);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  // The copy can take over a read-only mode from the source, so the owner's read and write rights
  // are added before the file gets its real name.
  if (!ec) fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  CopyResult result = CopyResult::Copied;
  if (ec) {
    error = "Cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    result = CopyResult::Failed;
  } else if (link(tmp.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) {
      result = CopyResult::Kept;
    } else {
      error = "Cannot create " + to.string() + ": " + std::strerror(errno);
      result = CopyResult::Failed;
    }
  }
  // Runs on success and failure alike. After a successful link the data lives on under the real
  // name, and only the temporary name goes.
  unlink(tmp.c_str());
  return result;
}

}  // namespace

std::string ShippedDataFolder(const std::string& executablePath, const std::string& fallback) {
  const fs::path exe(executablePath);
  const fs::path dir = exe.parent_path();
  // Only the two folder names above the executable count, not its own name: /usr/lib/vextor/Vextor
  // gives /usr/share/vextor/home/.
  if (exe.is_absolute() && dir.filename() == "vextor" && dir.parent_path().filename() == "lib") {
    return WithSlash((dir.parent_path().parent_path() / "share/vextor/home").string());
  }
  return WithSlash(fallback);
}

int CopyShippedData(const std::string& source, const std::string& target, std::string& report) {
  std::error_code ec;
  if (source.empty() || !fs::is_directory(source, ec)) {
    report = "no shipped data at " + (source.empty() ? std::string("(none)") : source) + ".";
    return 0;
  }
  const fs::path from(source);
  const fs::path to(target);
  int copied = 0;
  int kept = 0;
  auto it = fs::recursive_directory_iterator(from, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(from);
    const fs::path dest = to / rel;
    // Kept apart from ec, which controls the loop, so that a failed check on one entry does not
    // end the walk.
    std::error_code sec;
    // Looks at the name itself without following a link, so even a dangling link counts as present
    // and is kept.
    const fs::file_status have = fs::symlink_status(dest, sec);
    if (it->is_directory(sec)) {
      if (fs::is_directory(dest, sec)) continue;
      if (fs::exists(have)) {
        // Something else of that name is the user's: leave it and what would go below it.
        ++kept;
        it.disable_recursion_pending();
        continue;
      }
      fs::create_directories(dest, sec);
      if (sec) {
        report = "Cannot create the folder " + dest.string() + ": " + sec.message();
        return 1;
      }
      continue;
    }
    if (!it->is_regular_file(sec)) continue;
    if (fs::exists(have)) {
      ++kept;
      continue;
    }
    std::string error;
    switch (CopyNew(it->path(), dest, error)) {
      case CopyResult::Copied: ++copied; break;
      case CopyResult::Kept: ++kept; break;
      case CopyResult::Failed: report = error; return 1;
    }
  }
  if (ec) {
    report = "Cannot read the shipped data in " + source + ": " + ec.message();
    return 1;
  }
  report = std::to_string(copied) + " shipped file(s) copied from " + source + ", " + std::to_string(kept) +
           " already there kept as they were.";
  return 0;
}

}  // namespace vx
