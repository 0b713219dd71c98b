/*
 * Copies the span from the first to the last non-blank character, or nothing without one.
 */
#include "platform/text_util.h"

namespace vx {

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace vx
