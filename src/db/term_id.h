#pragma once
// Terminal IDs in the register are right-aligned in 64 characters (CP932
// bytes), padded with leading blanks; readers trim the blanks again.
#include <string>
#include <string_view>

namespace vx {

inline constexpr std::size_t kTermIdWidth = 64;

// "%64s" cut to its rightmost 64 (CP932 bytes, never splitting a character).
std::string PadTermId(std::string_view termId);
// Width "%*s" right alignment in CP932 bytes, longer text unchanged.
std::string PadLeftCp932(std::string_view text, std::size_t width);
// The ID without its leading blanks.
std::string_view TrimTermId(std::string_view stored);
// False when the ID cannot be part of a plain file name: it holds '\', '/',
// ':' or "..".
bool IsFileNameSafeTermId(std::string_view termId);

}  // namespace vx
