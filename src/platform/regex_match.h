#pragma once
// Regular-expression check of the setting editor (PCRE2, UTF mode).
#include <string_view>

namespace vx {

// True when `pattern` finds a match anywhere in `text` (a search, not a
// whole-text match; anchor with ^ and $ for that). Case-sensitive. An invalid
// pattern, text that is not UTF-8, or a search that exceeds the match limit
// gives false, so a catastrophic pattern cannot hang the caller.
bool RegexMatch(std::string_view text, std::string_view pattern);

}  // namespace vx
