#pragma once
// Small file helpers of the engine and the register.
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// 1 when a file or folder matches the path or wildcard pattern ('*', '?' in the last component), else 0.
int FileExists(const std::string& pathOrPattern);

// Counts matches of the pattern up to the second one. `outPath` receives the
// full path of the last match looked at, `outCount` (may be null) the count.
// Result 1 when exactly one file matches, 0 when none or several.
int FindSingleFile(const std::string& pattern, std::string* outPath, int* outCount);

// "%03d.%03d.%03d.%03d" of the four bytes of a network-order address in memory order.
std::string IpText(std::uint32_t ipNetworkOrder);

struct FileStamp {
  std::string path;
  std::string sizeText;
  std::string stamp;  // last-write time "%d%m%Y%H%M%S" (DDMMYYYYhhmmss)
};
// Fills `record` when the file exists; returns true then.
bool FileStampRecord(FileStamp& record, const std::string& path);

// Read-only attribute: clears or sets the write permission bits, keeping the
// modification time. Hidden has no meaning here and is a no-op.
bool SetReadOnlyAttribute(const std::string& path, bool on);
bool IsReadOnly(const std::string& path);
// Makes a file readable and writable by its owner only (files that hold passwords).
bool RestrictToOwner(const std::string& path);

// Names that come from outside (terminal IDs, model names) and become part of
// a path or a search pattern. A name leaves its folder with a folder separator,
// a drive colon or "..". An unsafe name part also widens a pattern ('*', '?', '[').
bool NameLeavesItsFolder(std::string_view name);
bool IsUnsafeNamePart(std::string_view name);

// Writes all bytes to `fd`, again after an interrupted or partial write.
bool WriteAll(int fd, std::string_view bytes);

// Whole-file helpers. A write goes to a temporary file in the same folder,
// is flushed to disk and renamed over the old file, which keeps its
// permissions; a read-only file (or a missing folder) makes the write fail.
bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
// The same for a file that is read-only between writes: a read-only old file
// is replaced as well, and the new file arrives read-only, so that no moment of
// the write (nor a crash in it) leaves the file writable.
bool WriteReadOnlyFileAtomically(const std::string& path, const std::string& bytes);

// The temporary files of the two writes above are named
// "." + file name + "." + writer's process id + "." + count + "." + nanoseconds + ".tmp".
// True for such a name (no folder part) whose writer process is gone.
bool IsAtomicWriteLeftover(const std::string& fileName);
// Removes those leftovers in the folder and the folders below it, down to four
// levels (symbolic links are not followed; nothing else is touched). Returns
// the number removed.
int RemoveAtomicWriteLeftovers(const std::string& folder);

}  // namespace vx
