/*
 * Checks a lock file that lets one instance run at a time, between objects in one process and
 * between processes. Acquire takes the lock; Release, the destructor or the end of the process
 * gives it up. Forked children play the other instance and report through their exit code or a
 * pipe. Tests of the default location change environment variables, which the whole process
 * shares, and put them back at the end.
 */
#include "platform/instance_lock.h"

#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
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
  // The child leaves through _exit, which skips destructors and exit handlers inherited from the
  // test program and does not flush its buffered output a second time. Only the low eight bits of
  // the result survive, so bodies return small numbers. A child ended by a signal gives -1.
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
  // Two objects in one process must exclude each other as well. A POSIX record lock would not do
  // this, since it belongs to the process and not to the open file.
  EXPECT_FALSE(second.Acquire());
  EXPECT_FALSE(second.Held());
  const std::string folder = m_folder.Path();
  EXPECT_EQ(InChild([&] { return InstanceLock(folder).Acquire() ? 1 : 0; }), 0);

  first.Release();
  EXPECT_TRUE(second.Acquire());
  {
    // Creating the object takes no lock, so it can exist while second still holds it; only Acquire
    // competes.
    InstanceLock scoped(m_folder.Path());
    second.Release();
    EXPECT_TRUE(scoped.Acquire());
  }
  // The destructor let go.
  EXPECT_EQ(InChild([&] { return InstanceLock(folder).Acquire() ? 1 : 0; }), 1);
}

TEST_F(InstanceLockTest, AHolderThatDiesLeavesNoLockBehind) {
  // The pipe tells the parent when the child has tried the lock. Without it the parent could get
  // there first and take the lock itself.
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
  // With its own write end closed, the parent sees end of file if the child dies before answering.
  // The read then returns 0 and the test fails instead of waiting.
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');

  InstanceLock mine(m_folder.Path());
  EXPECT_FALSE(mine.Acquire());
  // SIGKILL cannot be caught, so no destructor runs in the child and only the kernel can free the
  // lock.
  kill(pid, SIGKILL);
  // Signal delivery takes time; waiting until the child has ended ensures its lock is gone before
  // the next attempt, and also reaps it.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(mine.Acquire());

  // A holder that ends without releasing: the same.
  mine.Release();
  EXPECT_EQ(InChild([&] {
              // The object is never deleted and _exit runs no destructors, so this lock too ends
              // only with the process.
              auto* leaked = new InstanceLock(folder);
              return leaked->Acquire() ? 1 : 0;
            }),
            1);
  EXPECT_TRUE(mine.Acquire());
}

TEST_F(InstanceLockTest, DefaultFolderIsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv. An empty optional means the
  // variable was not set, which is restored differently from an empty value.
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", m_folder.Path().c_str(), 1);
  EXPECT_EQ(InstanceLock().LockPath(), m_folder / "ROMERIA.lock");
  if (old) {
    setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Without a runtime folder the lock lives in a folder of the user's own below
// the temporary folder, never in the shared folder itself; a folder that
// another account could have planted or can enter is refused, and that is
// told apart from another instance holding the lock.
TEST_F(InstanceLockTest, WithoutARuntimeFolderTheLockIsInAPrivateFolder) {
  struct Env {
    const char* name;
    std::optional<std::string> saved;
  } env[] = {{"XDG_RUNTIME_DIR", {}}, {"TMPDIR", {}}};
  for (Env& e : env) {
    if (const char* v = std::getenv(e.name)) e.saved = v;
  }
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", m_folder.Path().c_str(), 1);
  // The effective user id is part of the name, so 1000 gives vextor-1000 and accounts sharing a
  // temporary folder do not collide.
  const std::string own = m_folder / ("vextor-" + std::to_string(geteuid()));

  {
    // The block ends both locks before the cases below start deleting and replacing the folder.
    InstanceLock lock;
    EXPECT_EQ(lock.LockPath(), own + "/ROMERIA.lock");
    ASSERT_TRUE(lock.Acquire());
    struct stat st{};
    // lstat does not follow links, so this proves a real folder and not a link to one.
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    InstanceLock second;
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.LastFailure(), InstanceLock::Failure::kHeldElsewhere);
  }
  struct Planted {
    const char* name;
    void (*plant)(const std::string& own, const std::string& elsewhere);
  };
  const Planted planted[] = {
      {"open to others", [](const std::string& own, const std::string&) { chmod(own.c_str(), 0777); }},
      {"a link to another folder",
       [](const std::string& own, const std::string& elsewhere) {
         fs::remove_all(own);
         fs::create_directory(elsewhere);
         // The link's target gets proper permissions, so being a link is the only reason left to
         // refuse it.
         chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, own);
       }},
      {"a plain file", [](const std::string& own, const std::string&) {
         fs::remove_all(own);
         std::FILE* f = std::fopen(own.c_str(), "w");
         if (f) std::fclose(f);
       }},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.name);
    // Each case starts from a fresh private folder, so what plant changes is the only thing wrong
    // with it. Removing a link leaves its target alone, hence the separate removal of elsewhere.
    fs::remove_all(own);
    fs::remove_all(m_folder / "elsewhere");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    p.plant(own, m_folder / "elsewhere");
    InstanceLock lock;
    EXPECT_FALSE(lock.Acquire());
    EXPECT_EQ(lock.LastFailure(), InstanceLock::Failure::kCannotOpen);
    EXPECT_FALSE(fs::exists(m_folder / "elsewhere/ROMERIA.lock"));
  }
  // The last case leaves a plain file here, so a simple remove is enough.
  fs::remove(own);
  for (Env& e : env) {
    if (e.saved) {
      setenv(e.name, e.saved->c_str(), 1);
    } else {
      unsetenv(e.name);
    }
  }
}

TEST_F(InstanceLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  const std::string target = m_folder / "elsewhere";
  // The link points to a file that does not exist. Opening it for creation would make that file,
  // so its absence afterwards proves that the link was not followed.
  fs::create_symlink(target, m_folder / "ROMERIA.lock");
  InstanceLock lock(m_folder.Path());
  EXPECT_FALSE(lock.Acquire());
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace vx
