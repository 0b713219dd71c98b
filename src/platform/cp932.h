#pragma once
// Code page 932 text. Core strings are UTF-8; files, datagram fields and log
// lines are CP932, and every byte length and padding the tool applies counts
// CP932 bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// UTF-8 to CP932. A character that CP932 cannot hold becomes '?'; invalid
// UTF-8 bytes become '?' as well. Never throws.
std::string Utf8ToCp932(std::string_view utf8);

// True when every character of the UTF-8 text has a CP932 form (so that
// Utf8ToCp932 puts no '?' in its place). Invalid UTF-8 gives false.
bool Cp932CanHold(std::string_view utf8);

// CP932 to UTF-8. A byte sequence that is not CP932 becomes U+FFFD. Never throws.
std::string Cp932ToUtf8(std::string_view cp932);

// Number of bytes the UTF-8 text takes in CP932.
std::size_t Cp932Length(std::string_view utf8);

// The text followed by blanks up to `width` CP932 bytes ("%-*s" on the CP932
// form); longer text is returned unchanged.
std::string PadRightCp932(std::string_view utf8, std::size_t width);

// Cuts UTF-8 text to at most `maxBytes` CP932 bytes without splitting a character.
std::string TruncateCp932(std::string_view utf8, std::size_t maxBytes);

}  // namespace vx
