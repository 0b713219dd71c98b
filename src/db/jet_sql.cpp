/*
 * Gives SQLite the Jet meaning of LIKE and Format, and turns TOP into LIMIT. RegisterJetFunctions
 * installs two callbacks on a connection, so it has to run before statements rely on the Jet
 * forms. For LIKE, the pattern is compiled into a list of elements, cached in SQLite's auxiliary
 * data and matched against each text; for Format, a numeric date is broken into calendar parts and
 * written out token by token. RewriteTop stands apart: it edits statement text and needs no
 * connection.
 */
#include "db/jet_sql.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/local_time.h"

namespace vx {
namespace {

// One UTF-8 character at text[i]; i moves past it. A byte that does not start
// a well-formed sequence counts as one character of its own value.
char32_t NextChar(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return b0;
  }
  // The last byte of the sequence has index i + extra, which must lie inside the text. With size
  // 5, i = 3 and a three-byte lead, 3 + 2 >= 5, so the lead byte is taken alone.
  if (i + extra >= text.size()) {
    ++i;
    return b0;
  }
  // Each continuation byte adds six bits: E3 81 82 starts as 0x3, becomes 0xC1, then 0x3042. A bad
  // byte consumes only the lead byte, so i still advances and the callers' loops end.
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

char32_t FoldCase(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// One step of a compiled pattern. `ch` counts only for kChar, `negate` and `ranges` only for kSet;
// kStar is the one kind that can take zero or several characters.
struct PatternElement {
  enum Kind { kStar, kAny, kDigit, kChar, kSet } kind = kChar;
  char32_t ch = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

using JetPattern = std::vector<PatternElement>;

JetPattern CompilePattern(std::string_view pattern) {
  JetPattern out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char32_t c = NextChar(pattern, i);
    PatternElement e;
    if (c == '*') {
      // A run of stars means the same as one, so "a**b" compiles like "a*b".
      if (!out.empty() && out.back().kind == PatternElement::kStar) continue;
      e.kind = PatternElement::kStar;
    } else if (c == '?') {
      e.kind = PatternElement::kAny;
    } else if (c == '#') {
      e.kind = PatternElement::kDigit;
    } else if (c == '[' && pattern.find(']', i) != std::string_view::npos) {
      // The search starts just after '[', so the first ']' closes the set and cannot be a member
      // of it.
      const std::size_t close = pattern.find(']', i);
      std::string_view body = pattern.substr(i, close - i);
      i = close + 1;
      if (body.empty()) continue;  // "[]" matches the empty text between two characters
      e.kind = PatternElement::kSet;
      std::size_t k = 0;
      // "[!]" has a body of one character, so its '!' is an ordinary member and not a negation.
      if (body[0] == '!' && body.size() > 1) {
        e.negate = true;
        k = 1;
      }
      while (k < body.size()) {
        const char32_t lo = NextChar(body, k);
        char32_t hi = lo;
        // A '-' forms a range only with a character on both sides. "[a-]" therefore holds 'a' and
        // '-', while "[a-c]" holds one range; a reversed range such as "[c-a]" matches nothing.
        if (k + 1 < body.size() && body[k] == '-') {
          ++k;
          hi = NextChar(body, k);
        }
        e.ranges.emplace_back(lo, hi);
      }
    } else {
      e.kind = PatternElement::kChar;
      // Folded once here; MatchElement folds the text character, so both sides compare in lower
      // case.
      e.ch = FoldCase(c);
    }
    out.push_back(std::move(e));
  }
  return out;
}

bool InRange(char32_t c, const std::pair<char32_t, char32_t>& r) { return c >= r.first && c <= r.second; }

bool MatchElement(const PatternElement& e, char32_t c) {
  switch (e.kind) {
    case PatternElement::kAny:
      return true;
    case PatternElement::kDigit:
      return c >= '0' && c <= '9';
    case PatternElement::kChar:
      return FoldCase(c) == e.ch;
    // Ranges keep the case they were written in, so the character is tried as it is, in lower and
    // in upper case. 'B' meets "[a-c]" as 'b', and 'b' meets "[A-C]" as 'B'. Negation applies
    // after the three tries.
    case PatternElement::kSet: {
      const char32_t lower = FoldCase(c);
      const char32_t upper = (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
      bool hit = false;
      for (const auto& r : e.ranges) {
        if (InRange(c, r) || InRange(lower, r) || InRange(upper, r)) {
          hit = true;
          break;
        }
      }
      return hit != e.negate;
    }
    // MatchPattern consumes stars itself before it calls this.
    case PatternElement::kStar:
      break;
  }
  return false;
}

// Greedy match with a return to the last '*': every other element takes exactly
// one character, so this finds a match whenever one exists.
bool MatchPattern(const JetPattern& pattern, std::string_view text) {
  std::size_t ti = 0;
  std::size_t ei = 0;
  std::size_t starElement = 0;
  std::size_t starText = 0;
  bool haveStar = false;
  while (ti < text.size()) {
    if (ei < pattern.size() && pattern[ei].kind == PatternElement::kStar) {
      haveStar = true;
      starElement = ++ei;
      starText = ti;
      continue;
    }
    std::size_t next = ti;
    const char32_t c = NextChar(text, next);
    if (ei < pattern.size() && MatchElement(pattern[ei], c)) {
      ti = next;
      ++ei;
      continue;
    }
    if (!haveStar) return false;
    // Called only to move starText: the last star swallows one more whole character and matching
    // restarts behind it. For "*ab" on "aab", 'b' fails at index 1, starText becomes 1, and "ab"
    // then matches to the end.
    NextChar(text, starText);
    ti = starText;
    ei = starElement;
  }
  while (ei < pattern.size() && pattern[ei].kind == PatternElement::kStar) ++ei;
  // The text is used up; an element left over that is not a star would still need a character, so
  // the match fails.
  return ei == pattern.size();
}

// sqlite3_value_text comes first because it may convert the value, and the byte count must
// describe the converted text. The view belongs to SQLite and lasts no longer than the callback.
std::string_view ValueText(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

void DeletePattern(void* p) { delete static_cast<JetPattern*>(p); }

// SQLite calls like(pattern, text) for "text LIKE pattern". The compiled pattern
// is kept with the statement, so a list query compiles it once.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  // As in standard SQL, a NULL on either side gives NULL, so a WHERE clause drops the row for both
  // LIKE and NOT LIKE.
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // An exception must not leave a callback invoked from C code, and noexcept would end the
  // program; failures are reported to SQLite as out of memory.
  try {
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (pattern == nullptr) {
      auto compiled = std::make_unique<JetPattern>(CompilePattern(ValueText(argv[0])));
      pattern = compiled.get();
      // From here SQLite owns the pattern and frees it through DeletePattern, even when it
      // discards it immediately.
      sqlite3_set_auxdata(ctx, 0, compiled.release(), DeletePattern);
      // SQLite may drop the aux data at once (non-constant pattern); fetch it again.
      if (sqlite3_get_auxdata(ctx, 0) == nullptr) {
        // `pattern` may already point to a deleted object here, so the match compiles its own
        // copy.
        sqlite3_result_int(ctx, JetLike(ValueText(argv[0]), ValueText(argv[1])) ? 1 : 0);
        return;
      }
    }
    sqlite3_result_int(ctx, MatchPattern(*pattern, ValueText(argv[1])) ? 1 : 0);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

void FormatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  try {
    // Text that looks like a number counts as numeric here, so '45000' is formatted as a date,
    // while other text goes back unchanged.
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
      sqlite3_result_value(ctx, argv[0]);  // not a date: Jet returns the text unchanged
      return;
    }
    const std::string text = JetFormatDate(sqlite3_value_double(argv[0]), ValueText(argv[1]));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `text` ends with this block.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `word` must be given in capitals, as only the text is raised. It has to be followed by a blank
// or the end, so "TOPIC" is not taken for "TOP".
bool StartsWithWord(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = text[pos + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[k]) return false;
  }
  return pos + word.size() == text.size() || IsSpace(text[pos + word.size()]);
}

}  // namespace

bool JetLike(std::string_view pattern, std::string_view text) {
  return MatchPattern(CompilePattern(pattern), text);
}

std::string JetFormatDate(double oleDate, std::string_view format) {
  const auto t = OleDateToLocalTime(oleDate);
  if (!t) return {};
  std::string out;
  bool afterHour = false;
  char buf[16];
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::size_t run = 1;
    auto same = [&](char x) { return x == lower || x == lower - 'a' + 'A'; };
    // Only token letters are gathered into runs; other characters pass through one at a time in
    // their original case.
    if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 'n' || lower == 's') {
      while (i + run < format.size() && same(format[i + run])) ++run;
    }
    i += run;
    const char* two = run >= 2 ? "%02d" : "%d";
    switch (lower) {
      case 'y':
        if (run >= 4) {
          std::snprintf(buf, sizeof buf, "%04d", t->year);
        } else {
          std::snprintf(buf, sizeof buf, "%02d", t->year % 100);
        }
        out += buf;
        break;
      case 'm':
        // In "yyyy/mm/dd hh:mm" the first "mm" is the month; "hh" sets the flag, ':' leaves it
        // alone, and the second "mm" prints minutes and clears it.
        std::snprintf(buf, sizeof buf, two, afterHour ? t->minute : t->month);
        out += buf;
        afterHour = false;
        break;
      case 'd':
        std::snprintf(buf, sizeof buf, two, t->day);
        out += buf;
        break;
      case 'h':
        std::snprintf(buf, sizeof buf, two, t->hour);
        out += buf;
        afterHour = true;
        break;
      case 'n':
        std::snprintf(buf, sizeof buf, two, t->minute);
        out += buf;
        break;
      case 's':
        std::snprintf(buf, sizeof buf, two, t->second);
        out += buf;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::string RewriteTop(std::string_view sql) {
  std::size_t p = 0;
  while (p < sql.size() && IsSpace(sql[p])) ++p;
  if (!StartsWithWord(sql, p, "SELECT")) return std::string(sql);
  std::size_t q = p + 6;
  while (q < sql.size() && IsSpace(sql[q])) ++q;
  if (!StartsWithWord(sql, q, "TOP")) return std::string(sql);
  q += 3;
  while (q < sql.size() && IsSpace(sql[q])) ++q;
  const std::size_t digits = q;
  while (q < sql.size() && sql[q] >= '0' && sql[q] <= '9') ++q;
  // Without digits followed by a blank this is not the TOP form handled here, so the text stays
  // untouched.
  if (q == digits || q >= sql.size() || !IsSpace(sql[q])) return std::string(sql);
  const std::string_view count = sql.substr(digits, q - digits);
  while (q < sql.size() && IsSpace(sql[q])) ++q;
  // "SELECT TOP 5 * FROM TermInfo;" gives "SELECT * FROM TermInfo LIMIT 5". Trailing blanks and
  // semicolons come off first, because LIMIT must stand inside the statement.
  std::string out(sql.substr(0, p + 6));
  out += ' ';
  out += sql.substr(q);
  while (!out.empty() && (IsSpace(out.back()) || out.back() == ';')) out.pop_back();
  out += " LIMIT ";
  out += count;
  return out;
}

// Registering a two-argument "like" replaces SQLite's own LIKE operator on this connection only;
// LIKE with ESCAPE uses three arguments and keeps the built-in one. If the first registration
// fails, the second is not attempted.
int RegisterJetFunctions(sqlite3* db) {
  int rc = sqlite3_create_function_v2(db, "Format", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      FormatFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LikeFunction,
                                    nullptr, nullptr, nullptr);
}

}  // namespace vx
