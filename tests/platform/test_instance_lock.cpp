#include "platform/instance_lock.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceLockTest : public ::testing::Test {
 protected:
  test::TempProgramFolder m_folder{false};
};

TEST_F(InstanceLockTest, OnlyOneHolderAtATime) {
  InstanceLock first(m_folder.Path());
  EXPECT_EQ(first.LockPath(), m_folder / "ROMERIA.lock");
  ASSERT_TRUE(first.Acquire());
  EXPECT_TRUE(first.Acquire());  // holding it already

  InstanceLock second(m_folder.Path());
  EXPECT_FALSE(second.Acquire());
  EXPECT_FALSE(second.Held());
  const std::string folder = m_folder.Path();
  EXPECT_EQ(InChild([&] { return InstanceLock(folder).Acquire() ? 1 : 0; }), 0);

  first.Release();
  EXPECT_TRUE(second.Acquire());
  {
    InstanceLock scoped(m_folder.Path());
    second.Release();
    EXPECT_TRUE(scoped.Acquire());
  }
  // The destructor let go.
  EXPECT_EQ(InChild([&] { return InstanceLock(folder).Acquire() ? 1 : 0; }), 1);
}

TEST_F(InstanceLockTest, AHolderThatDiesLeavesNoLockBehind) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string folder = m_folder.Path();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    InstanceLock lock(folder);
    const char ok = lock.Acquire() ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (int i = 0; i < 600; ++i) sleep(1);  // until killed; bounded in any case
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');

  InstanceLock mine(m_folder.Path());
  EXPECT_FALSE(mine.Acquire());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(mine.Acquire());

  // A holder that ends without releasing: the same.
  mine.Release();
  EXPECT_EQ(InChild([&] {
              auto* leaked = new InstanceLock(folder);
              return leaked->Acquire() ? 1 : 0;
            }),
            1);
  EXPECT_TRUE(mine.Acquire());
}

TEST_F(InstanceLockTest, DefaultFolderIsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", m_folder.Path().c_str(), 1);
  EXPECT_EQ(InstanceLock().LockPath(), m_folder / "ROMERIA.lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLock().LockPath(), "/tmp/ROMERIA.lock");
  if (old) setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  const std::string target = m_folder / "elsewhere";
  fs::create_symlink(target, m_folder / "ROMERIA.lock");
  InstanceLock lock(m_folder.Path());
  EXPECT_FALSE(lock.Acquire());
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace vx
