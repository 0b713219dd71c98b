#pragma once
// Small text helpers shared by the engine and the windows.
#include <string>
#include <string_view>

namespace vx {

// The text without its leading and trailing blanks (' ' only: the padding of
// fixed-width fields and right-aligned terminal IDs).
std::string Trimmed(std::string_view text);

}  // namespace vx
