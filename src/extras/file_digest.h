#pragma once
// The SHA-256 of a file's bytes, as 64 lower-case hexadecimal digits; empty
// when the file cannot be read.
#include <string>

namespace vx {

std::string FileSha256(const std::string& path);

}  // namespace vx
