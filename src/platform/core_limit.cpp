#include "platform/core_limit.h"

#include <sys/resource.h>

#include <cstring>

namespace vx {

bool ApplyCoreLimit(const char* allowCore) {
  if (allowCore != nullptr && std::strcmp(allowCore, "1") == 0) return true;
  // The hard limit too: nothing started later may raise it again.
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

}  // namespace vx
