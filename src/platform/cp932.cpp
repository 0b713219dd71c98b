#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace vx {
namespace {

// One pair of conversion handles per thread: iconv handles carry state and
// must not be shared, and opening them for every call is needlessly slow.
class Converters {
 public:
  ~Converters() {
    if (m_toCp932 != kNone) iconv_close(m_toCp932);
    if (m_toUtf8 != kNone) iconv_close(m_toUtf8);
  }
  iconv_t ToCp932() { return Get(m_toCp932, "CP932", "UTF-8"); }
  iconv_t ToUtf8() { return Get(m_toUtf8, "UTF-8", "CP932"); }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  static iconv_t Get(iconv_t& cd, const char* to, const char* from) {
    if (cd == kNone) cd = iconv_open(to, from);
    if (cd != kNone) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd;
  }
  iconv_t m_toCp932 = kNone;
  iconv_t m_toUtf8 = kNone;
};

Converters& ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when the bytes there
// are not one (stray continuation byte, overlong form, surrogate, cut sequence).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Runs iconv over the whole input; `onBad(pos)` is called at a position the
// converter refuses and returns how many input bytes to skip there, after
// appending its replacement to `out`.
template <typename OnBad>
void Convert(iconv_t cd, std::string_view in, std::string& out, OnBad onBad) {
  std::size_t pos = 0;
  char buffer[1024];
  while (pos < in.size()) {
    char* src = const_cast<char*>(in.data() + pos);
    std::size_t srcLeft = in.size() - pos;
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    pos = in.size() - srcLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL (input ends inside a sequence): replace and resynchronise.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    pos += onBad(pos);
  }
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  iconv_t cd = ThreadConverters().ToCp932();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep plain ASCII, replace everything else.
    for (std::size_t i = 0; i < utf8.size();) {
      const std::size_t len = Utf8SequenceLength(utf8, i);
      out.push_back(len == 1 ? utf8[i] : '?');
      i += len == 0 ? 1 : len;
    }
    return out;
  }
  Convert(cd, utf8, out, [&](std::size_t at) -> std::size_t {
    out.push_back('?');
    const std::size_t len = Utf8SequenceLength(utf8, at);
    return len == 0 ? 1 : len;
  });
  return out;
}

bool Cp932CanHold(std::string_view utf8) {
  std::size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
  if (ascii == utf8.size()) return true;
  iconv_t cd = ThreadConverters().ToCp932();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  std::string out;
  Convert(cd, utf8.substr(ascii), out, [&](std::size_t) -> std::size_t {
    ok = false;
    return utf8.size();  // stop at the first refusal
  });
  return ok;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 2);
  iconv_t cd = ThreadConverters().ToUtf8();
  auto skipBad = [&](std::size_t at) -> std::size_t {
    out.append(kReplacement);
    // An unassigned double-byte code is one character, not two.
    const auto b = static_cast<unsigned char>(cp932[at]);
    if (IsCp932Lead(b) && at + 1 < cp932.size() && IsCp932Trail(static_cast<unsigned char>(cp932[at + 1]))) return 2;
    return 1;
  };
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (std::size_t i = 0; i < cp932.size();) {
      if (static_cast<unsigned char>(cp932[i]) < 0x80) {
        out.push_back(cp932[i]);
        ++i;
      } else {
        i += skipBad(i);
      }
    }
    return out;
  }
  Convert(cd, cp932, out, skipBad);
  return out;
}

std::size_t Cp932Length(std::string_view utf8) {
  std::size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
  if (ascii == utf8.size()) return ascii;
  return ascii + Utf8ToCp932(utf8.substr(ascii)).size();
}

std::string PadRightCp932(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  const std::size_t len = Cp932Length(utf8);
  if (len < width) out.append(width - len, ' ');
  return out;
}

std::string TruncateCp932(std::string_view utf8, std::size_t maxBytes) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t len = Utf8SequenceLength(utf8, i);
    std::size_t bytes = 1;
    std::size_t step = 1;
    if (len > 1) {
      step = len;
      bytes = Utf8ToCp932(utf8.substr(i, len)).size();
    } else if (len == 0) {
      step = 1;  // an invalid byte becomes one '?'
    }
    if (used + bytes > maxBytes) break;
    used += bytes;
    i += step;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace vx
