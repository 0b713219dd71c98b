// The core-file limit at start-up: 0 (soft and hard) unless the developer
// option asks for cores. Each case runs in a child process, whose limits die
// with it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core_limit.h"

namespace vx {
namespace {

// The child's soft and hard limits after the call, or {-1, -1} on failure.
std::pair<long long, long long> LimitsAfter(const char* allowCore) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    rlimit start{};
    ::getrlimit(RLIMIT_CORE, &start);
    start.rlim_cur = start.rlim_max;  // as a shell with "ulimit -c unlimited" would leave it
    ::setrlimit(RLIMIT_CORE, &start);
    rlimit after{};
    long long values[2] = {-1, -1};
    if (ApplyCoreLimit(allowCore) && ::getrlimit(RLIMIT_CORE, &after) == 0) {
      values[0] = after.rlim_cur == RLIM_INFINITY ? -2 : static_cast<long long>(after.rlim_cur);
      values[1] = after.rlim_max == RLIM_INFINITY ? -2 : static_cast<long long>(after.rlim_max);
    }
    [[maybe_unused]] ssize_t n = ::write(fds[1], values, sizeof values);
    ::_exit(0);
  }
  ::close(fds[1]);
  long long values[2] = {-1, -1};
  [[maybe_unused]] ssize_t n = ::read(fds[0], values, sizeof values);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {values[0], values[1]};
}

TEST(CoreLimit, ZeroUnlessTheDeveloperOptionAsksForCores) {
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &inherited), 0);
  const long long hard = inherited.rlim_max == RLIM_INFINITY ? -2 : static_cast<long long>(inherited.rlim_max);
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes", "11"}) {
    SCOPED_TRACE(value ? value : "(not set)");
    EXPECT_EQ(LimitsAfter(value), std::make_pair(0LL, 0LL));
  }
  // Asked for: the limit stays as inherited.
  EXPECT_EQ(LimitsAfter("1"), std::make_pair(hard, hard));
}

}  // namespace
}  // namespace vx
