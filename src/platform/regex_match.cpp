#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex_match.h"

#include <pcre2.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// Bounds of one search. The texts checked are at most a few hundred bytes, so
// an honest pattern stays far below them; a backtracking explosion stops here
// within milliseconds instead of freezing the window.
constexpr std::uint32_t kMatchLimit = 200000;
constexpr std::uint32_t kDepthLimit = 20000;
constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

// The last compiled pattern of this thread: the editor checks the same
// pattern again and again while the user types.
struct CompiledCache {
  std::string pattern;
  bool valid = false;
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
};

CompiledCache* Compile(std::string_view pattern) {
  thread_local CompiledCache cache;
  if (cache.valid && cache.pattern == pattern) return cache.code ? &cache : nullptr;
  cache.valid = false;
  cache.pattern.assign(pattern);
  cache.data.reset();
  int error = 0;
  PCRE2_SIZE offset = 0;
  cache.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX, &error, &offset, nullptr));
  cache.valid = true;
  if (!cache.code) return nullptr;
  cache.data.reset(pcre2_match_data_create_from_pattern(cache.code.get(), nullptr));
  if (!cache.context) {
    cache.context.reset(pcre2_match_context_create(nullptr));
    if (cache.context) {
      pcre2_set_match_limit(cache.context.get(), kMatchLimit);
      pcre2_set_depth_limit(cache.context.get(), kDepthLimit);
      pcre2_set_heap_limit(cache.context.get(), kHeapLimitKiB);
    }
  }
  if (!cache.data || !cache.context) {
    cache.code.reset();
    return nullptr;
  }
  return &cache;
}

}  // namespace

bool RegexMatch(std::string_view text, std::string_view pattern) {
  CompiledCache* compiled = Compile(pattern);
  if (!compiled) return false;
  const int rc = pcre2_match(compiled->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             compiled->data.get(), compiled->context.get());
  // Negative results are "no match", invalid UTF-8 and the limits: all false.
  return rc >= 0;
}

}  // namespace vx
