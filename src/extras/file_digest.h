#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits: of a file's bytes
// (empty when the file cannot be read) and of bytes in memory.
#include <string>

namespace vx {

std::string FileSha256(const std::string& path);
std::string Sha256Hex(const std::string& bytes);

}  // namespace vx
