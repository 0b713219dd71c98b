/*
 * Installs files into the tool's folder without replacing what the user already has there: an
 * account template, and a tree of data copied from an installed location. Both ways write a
 * temporary file beside the destination and then link() it to the real name, which fails when that
 * name is taken. ShippedDataFolder works out where the data lies, and its result suits
 * CopyShippedData as the source. The two installers return 0 on success, which includes finding
 * files already present, and 1 on failure; either way the outcome is told in `report`.
 */
#include "platform/shipped_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vx {
namespace fs = std::filesystem;
namespace {

std::string WithSlash(std::string folder) {
  // An empty folder stays empty, because a lone "/" would turn "not given" into the root of the
  // file system.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// Kept is no error: the name was taken between the caller's check and link(), and the caller
// counts it like a file found earlier.
enum class CopyResult { Copied, Kept, Failed };

// Copies `from` to a temporary file beside `to` and links it in under its
// name: link() refuses an existing name, so a file that appeared meanwhile is
// kept, and a copy cut short never leaves a half file under the real name.
CopyResult CopyNew(const fs::path& from, const fs::path& to, std::string& error) {
  // The temporary file sits in the target's own folder because link() cannot cross file systems.
  // mkstemp replaces the six X in place, hence the writable tmp.data().
  std::string tmp = to.string() + ".vxnew-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "Cannot create a file in " + to.parent_path().string() + ": " + std::strerror(errno);
    return CopyResult::Failed;
  }
  // Only the reserved name is needed from here on; copy_file opens the file again, and needs
  // overwrite_existing because mkstemp has already created it.
  close(fd);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  // copy_file takes over the source's mode, so a shipped 0444 file would arrive read-only; adding
  // the owner bits makes it 0644.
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
  // After a successful link this drops only the second name and the content stays under `to`; in
  // the other cases it removes the leftover.
  unlink(tmp.c_str());
  return result;
}

}  // namespace

// ASCII only, so that it reads the same as CP932 and as UTF-8; CR LF lines as
// in every profile file of the tool.
const char* const kFtpAccountTemplate =
    "; FTP accounts of the telephone models: Vextor reads them when it starts\r\n"
    "; and ends with \"no FTP account\" while none is set.\r\n"
    ";\r\n"
    "; To set one, remove the \";\" in front of the [System] and [ModelSet1]\r\n"
    "; lines below and write your values:\r\n"
    ";   Count  number of [ModelSetN] sections that follow (1 to 16)\r\n"
    ";   MODEL  model name exactly as the telephones report it (VX-100, ...),\r\n"
    ";          or Supervisor: one account for every model (with Count=1 only)\r\n"
    ";   ID     FTP user ID that the telephones of that model accept\r\n"
    ";   PW     its password\r\n"
    "; For a second model add [ModelSet2] with the same three keys, Count=2.\r\n"
    ";\r\n"
    "; Once Vextor has read its accounts it makes this file read-only for its\r\n"
    "; owner (mode 0400): run \"chmod u+w\" on it before editing it again.\r\n"
    ";\r\n"
    ";[System]\r\n"
    ";Count=1\r\n"
    ";\r\n"
    ";[ModelSet1]\r\n"
    ";MODEL=VX-100\r\n"
    ";ID=\r\n"
    ";PW=\r\n";

int InstallFtpAccountTemplate(const std::string& folder, bool& created, std::string& report) {
  created = false;
  const fs::path config = fs::path(WithSlash(folder)) / "Config";
  const fs::path path = config / "FTPauth.ini";
  std::error_code ec;
  // symlink_status looks at the link itself, so even a symbolic link that points nowhere counts as
  // present.
  if (fs::exists(fs::symlink_status(path, ec))) {
    report = "FTP accounts: " + path.string() + " is there already and was left as it is.";
    return 0;
  }
  // The error is not checked here: if the folder could not be made, mkstemp below fails and its
  // errno is reported.
  fs::create_directories(config, ec);
  // mkstemp makes the file with mode 0600 whatever the umask; link() then
  // refuses a name that appeared meanwhile, so nothing is ever replaced.
  std::string tmp = path.string() + ".vxnew-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    report = "Cannot create a file in " + config.string() + ": " + std::strerror(errno);
    return 1;
  }
  const std::string text = kFtpAccountTemplate;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A signal before any byte was written is retried; a short write only advances `done`, and the
    // loop goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size() && fchmod(fd, 0600) == 0;
  // Saved at once, since close() may change errno before the message is built.
  const int writeErrno = errno;
  close(fd);
  int result = 0;
  if (!written) {
    report = "Cannot write " + tmp + ": " + std::strerror(writeErrno);
    result = 1;
  } else if (link(tmp.c_str(), path.c_str()) != 0) {
    // Losing the race for the name is still success, but `created` stays false.
    if (errno == EEXIST) {
      report = "FTP accounts: " + path.string() + " is there already and was left as it is.";
    } else {
      report = "Cannot create " + path.string() + ": " + std::strerror(errno);
      result = 1;
    }
  } else {
    created = true;
    report = "FTP accounts: a template was written to " + path.string() +
             " (mode 0600). Vextor does not start until it names an account: remove the \";\" in front "
             "of its [System] and [ModelSet1] lines and fill in Count, MODEL (the model name the "
             "telephones report), ID and PW (their FTP user ID and password).";
  }
  unlink(tmp.c_str());
  return result;
}

std::string ShippedDataFolder(const std::string& executablePath, const std::string& fallback) {
  const fs::path exe(executablePath);
  const fs::path dir = exe.parent_path();
  // Matches an installed layout: /usr/lib/vextor/vextor gives /usr/share/vextor/home/. A relative
  // or empty path, or any other folder, uses the fallback.
  if (exe.is_absolute() && dir.filename() == "vextor" && dir.parent_path().filename() == "lib") {
    return WithSlash((dir.parent_path().parent_path() / "share/vextor/home").string());
  }
  return WithSlash(fallback);
}

int CopyShippedData(const std::string& source, const std::string& target, std::string& report) {
  std::error_code ec;
  // Having no shipped data is not a failure, so the caller gets 0 and a note in the report.
  if (source.empty() || !fs::is_directory(source, ec)) {
    report = "no shipped data at " + (source.empty() ? std::string("(none)") : source) + ".";
    return 0;
  }
  const fs::path from(source);
  const fs::path to(target);
  int copied = 0;
  int kept = 0;
  auto it = fs::recursive_directory_iterator(from, ec);
  // A failed increment also ends the loop, so `ec` is checked again afterwards to tell an error
  // from a finished walk. Errors of single entries go to `sec` and do not stop the walk by
  // themselves.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // For example, Config/a.ini below the source becomes Config/a.ini below the target. A folder
    // is visited before its content, so the destination's parent exists by the time a file is
    // copied.
    const fs::path rel = it->path().lexically_relative(from);
    const fs::path dest = to / rel;
    std::error_code sec;
    const fs::file_status have = fs::symlink_status(dest, sec);
    if (it->is_directory(sec)) {
      // This check follows symbolic links, so a target folder that is a link to another folder is
      // accepted and filled.
      if (fs::is_directory(dest, sec)) continue;
      if (fs::exists(have)) {
        // Something else of that name is the user's: leave it and what would go below it.
        ++kept;
        // The whole subtree is skipped and adds just one to `kept`, however many files it holds.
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
      // Files copied before the failure stay in place; a second run finds them and counts them as
      // kept.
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
