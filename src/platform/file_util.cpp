#include "platform/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// '*' any run of characters, '?' exactly one byte; everything else literal, as
// the find-first functions treat a name pattern.
bool WildcardMatch(const char* pattern, const char* name) {
  // Only the latest '*' is remembered: the pattern after it and where in the name its run ends.
  // With "a*bc" on "abbc", the star first takes nothing, 'c' fails on the second 'b', the star
  // then takes one 'b' and "bc" matches.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// unique_ptr calls this only for a non-null handle, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Calls `onMatch(fullPath)` for each entry matching the pattern until it
// returns false. A pattern without wildcards names one file or folder.
template <typename OnMatch>
void ForEachMatch(const std::string& pattern, OnMatch onMatch) {
  const std::size_t slash = pattern.rfind('/');
  // The slash stays on the folder part so that dir + entry is a full path; wildcards in this part
  // are taken literally.
  const std::string dir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.find_first_of("*?") == std::string::npos) {
    struct stat st{};
    if (!pattern.empty() && stat(pattern.c_str(), &st) == 0) onMatch(pattern);
    return;
  }
  // A bare pattern searches the current folder, yet its matches are reported without a "./"
  // prefix.
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return;
  while (dirent* e = readdir(d.get())) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!WildcardMatch(name.c_str(), entry.c_str())) continue;
    if (!onMatch(dir + entry)) return;
  }
}

bool StatPath(const std::string& path, struct stat& st) { return !path.empty() && stat(path.c_str(), &st) == 0; }

// The file a write must replace: the target of a symbolic link, not the link.
std::string ResolveForWrite(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

bool NameLeavesItsFolder(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos || name.find("..") != std::string_view::npos;
}

bool IsUnsafeNamePart(std::string_view name) {
  return NameLeavesItsFolder(name) || name.find_first_of("*?[") != std::string_view::npos;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // no progress: never loop on it
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int FileExists(const std::string& pathOrPattern) {
  int found = 0;
  ForEachMatch(pathOrPattern, [&](const std::string&) {
    found = 1;
    return false;
  });
  return found;
}

int FindSingleFile(const std::string& pattern, std::string* outPath, int* outCount) {
  int count = 0;
  ForEachMatch(pattern, [&](const std::string& path) {
    ++count;
    if (outPath) *outPath = path;
    // Stopping at the second match means the count is 0, 1 or 2, where 2 stands for several.
    return count < 2;
  });
  if (outCount) *outCount = count;
  return count == 1 ? 1 : 0;
}

std::string IpText(std::uint32_t ipNetworkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&ipNetworkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", b[0], b[1], b[2], b[3]);
  return text;
}

bool FileStampRecord(FileStamp& record, const std::string& path) {
  struct stat st{};
  if (!StatPath(path, st)) return false;
  std::tm tm{};
  const std::time_t mtime = st.st_mtime;
  localtime_r(&mtime, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &tm);
  record.path = path;
  // Anything but a regular file, such as a folder, is recorded with size "0".
  record.sizeText = std::to_string(S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0LL);
  record.stamp = stamp;
  return true;
}

bool SetReadOnlyAttribute(const std::string& path, bool on) {
  struct stat st{};
  if (!StatPath(path, st)) return false;
  mode_t mode = st.st_mode & 07777;
  // Switching on removes write permission for everybody, switching off returns it to the owner
  // alone: 0664 becomes 0444, then 0644.
  mode = on ? (mode & ~kWriteBits) : (mode | S_IWUSR);
  // chmod touches only the change time, so the last-write time stays.
  return chmod(path.c_str(), mode) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st{};
  return StatPath(path, st) && (st.st_mode & S_IWUSR) == 0;
}

bool RestrictToOwner(const std::string& path) {
  struct stat st{};
  if (!StatPath(path, st)) return false;
  // A read-only file stays read-only: 0644 becomes 0600, but 0444 becomes 0400.
  const mode_t mode = (st.st_mode & S_IWUSR) ? (S_IRUSR | S_IWUSR) : S_IRUSR;
  return chmod(path.c_str(), mode) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // A folder can be opened for reading, so it has to be turned away here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  // The size is only a hint for reserving memory; the loop reads until read returns 0.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!ok) out.clear();
  return ok;
}

namespace {

// The whole-file write of both public forms; `readOnly` replaces a read-only
// file too and leaves the new one read-only.
bool ReplaceFile(const std::string& pathIn, const std::string& bytes, bool readOnly) {
  const std::string path = ResolveForWrite(pathIn);
  if (path.empty()) return false;
  struct stat old{};
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return false;
  if (exists && !readOnly && (old.st_mode & S_IWUSR) == 0) return false;  // read-only stays untouched

  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%ld.tmp", static_cast<long>(getpid()), counter.fetch_add(1),
                  static_cast<long>(ts.tv_nsec));
    temp = (slash == std::string::npos ? std::string() : dir) + "." + base + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  mode_t mode = 0;
  if (exists) {
    // The replacement keeps the old file's permissions (a file restricted to its
    // owner stays so) and, where allowed, its owner.
    [[maybe_unused]] const int owned = fchown(fd, old.st_uid, old.st_gid);
    mode = old.st_mode & 07777;
  } else {
    struct stat created{};
    ok = fstat(fd, &created) == 0;
    mode = created.st_mode & 07777;  // as the umask made it
  }
  if (readOnly) mode &= ~kWriteBits;
  // An open descriptor writes whatever its mode says, so the mode is final from the start.
  ok = ok && fchmod(fd, mode) == 0;
  ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// A decimal field of a temporary name: digits only, and not too many for a long.
bool DecimalField(const std::string& text, long& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes) { return ReplaceFile(path, bytes, false); }

bool WriteReadOnlyFileAtomically(const std::string& path, const std::string& bytes) {
  return ReplaceFile(path, bytes, true);
}

bool IsAtomicWriteLeftover(const std::string& fileName) {
  static const std::string kTail = ".tmp";
  if (fileName.size() < 2 + kTail.size() || fileName[0] != '.' || !fileName.ends_with(kTail)) return false;
  if (fileName.find('/') != std::string::npos) return false;
  std::string rest = fileName.substr(0, fileName.size() - kTail.size());
  long fields[3] = {0, 0, 0};  // process id, count, nanoseconds (read from the end)
  for (int i = 2; i >= 0; --i) {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot == 0 || !DecimalField(rest.substr(dot + 1), fields[i])) return false;
    rest.resize(dot);
  }
  // What is left is "." and the file's own name.
  if (rest.size() < 2) return false;
  const long pid = fields[0];
  if (pid <= 0 || pid > INT_MAX || fields[2] > 999'999'999) return false;
  // A writer that still runs may be in the middle of its write.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int RemoveAtomicWriteLeftovers(const std::string& folder) {
  // The program's own files lie at most three folders down ("Schedule/Result/",
  // "Config/Sys/"); the walk goes one further and no deeper, and enters each
  // folder once, as links are not followed.
  constexpr int kMaxDepth = 4;
  int removed = 0;
  std::vector<std::pair<std::string, int>> pending{{folder.empty() ? std::string(".") : folder, 0}};
  while (!pending.empty()) {
    const auto [dir, depth] = pending.back();
    pending.pop_back();
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) continue;
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    while (dirent* e = readdir(d.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = prefix + name;
      struct stat st{};
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < kMaxDepth) pending.emplace_back(path, depth + 1);
      } else if (S_ISREG(st.st_mode) && IsAtomicWriteLeftover(name) && unlink(path.c_str()) == 0) {
        ++removed;
      }
    }
  }
  return removed;
}

}  // namespace vx
