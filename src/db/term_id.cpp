/*
 * Converts terminal IDs between their plain form and the stored blank-padded one, measuring width
 * in CP932 bytes although the text itself is UTF-8.
 */
#include "db/term_id.h"

#include "platform/cp932.h"
#include "platform/file_util.h"

namespace vx {

std::string PadLeftCp932(std::string_view text, std::size_t width) {
  const std::size_t length = Cp932Length(text);
  if (length >= width) return std::string(text);
  std::string out(width - length, ' ');
  out += text;
  return out;
}

std::string PadTermId(std::string_view termId) {
  std::size_t length = Cp932Length(termId);
  if (length <= kTermIdWidth) return PadLeftCp932(termId, kTermIdWidth);
  // Keep whole characters from the right while they fit.
  std::size_t start = termId.size();
  length = 0;
  while (start > 0) {
    std::size_t k = start - 1;
    while (k > 0 && (static_cast<unsigned char>(termId[k]) & 0xC0) == 0x80) --k;
    const std::size_t w = Cp932Length(termId.substr(k, start - k));
    // A two-byte character does not fit when 63 bytes are taken, so the loop stops there and the
    // final padding adds one blank to reach 64.
    if (length + w > kTermIdWidth) break;
    length += w;
    start = k;
  }
  return PadLeftCp932(termId.substr(start), kTermIdWidth);
}

std::string_view TrimTermId(std::string_view stored) {
  // An ID of blanks only gives an empty view; otherwise the result points into `stored`.
  const std::size_t first = stored.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : stored.substr(first);
}

bool IsFileNameSafeTermId(std::string_view termId) { return !NameLeavesItsFolder(termId); }

}  // namespace vx
