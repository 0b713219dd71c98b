/*
 * Exercises the file, permission, name and address-text helpers on real files, mode bits, links
 * and pipes. Tests on the fixture start from the same five one-byte files in a temporary folder of
 * their own, so each may change modes, times and contents freely. Results are mostly read back
 * through stat or the folder object, which keeps a helper's own view from being its proof. The
 * last test depends on its order: fill a pipe, start a writer, see it blocked in the kernel,
 * signal it, make room, then join.
 */
#include "platform/file_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The mask drops the file-type bits, leaving permissions plus setuid, setgid and sticky. EXPECT is
// used because ASSERT cannot return from a function with a result; after a failed stat the zeroed
// struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

timespec MtimeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// Sets access and write time alike, to a whole second. A failing ASSERT here leaves only this
// helper; the calling test goes on.
void SetMtime(const std::string& path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One VX-100 file and two VX-200 files let a pattern match once or twice; the bracketed name
    // tells a literal match from a character class.
    for (const char* name : {"Config/Sys/sysconfig_VX-100_0101.xml", "Config/Sys/sysconfig_VX-200_a.xml",
                             "Config/Sys/sysconfig_VX-200_b.xml", "Config/Sys/[x].xml", "Data/Sys/vex_sys1.ini"}) {
      m_folder.WriteFile(name, "x");
    }
  }
  test::TempProgramFolder m_folder;
};

TEST_F(FileUtilTest, FileExistsTakesPathsAndNamePatterns) {
  // A question mark stands for exactly one character: VX-1?0 fits VX-100, while VX-1?_0101 fails
  // because two zeros stand before the underscore.
  const struct {
    const char* relative;
    int expected;
  } cases[] = {
      {"Data/Sys/vex_sys1.ini", 1},
      {"Data/Sys/vex_sys2.ini", 0},
      {"Data/Sys", 1},  // a folder is found like a file
      {"Config/Sys/*.xml", 1},
      {"Config/Sys/*.txt", 0},
      {"Config/Sys/sysconfig_VX-100_*.xml", 1},
      {"Config/Sys/sysconfig_VX-1?0_0101.xml", 1},
      {"Config/Sys/sysconfig_VX-1?_0101.xml", 0},
      {"Config/Sys/[x].xml", 1},  // brackets are plain characters
      {"Config/Sys/[xy].xml", 0},
      {"Missing/*.xml", 0},
      {"Config/Sys/sysconfig_vx-100_*.xml", 0},  // names keep their case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(m_folder / c.relative), c.expected) << c.relative;
  }
  EXPECT_EQ(FileExists(""), 0);
}

TEST_F(FileUtilTest, FindSingleFileNeedsExactlyOneMatch) {
  const struct {
    const char* pattern;
    int result;
    int count;
    const char* path;  // expected out path, nullptr: not checked
  } cases[] = {
      {"Config/Sys/sysconfig_VX-100_*.xml", 1, 1, "Config/Sys/sysconfig_VX-100_0101.xml"},
      {"Config/Sys/sysconfig_VX-200_*.xml", 0, 2, nullptr},
      {"Config/Sys/*.xml", 0, 2, nullptr},  // counting stops at the second match
      {"Config/Sys/sysconfig_VX-300_*.xml", 0, 0, nullptr},
      {"Data/Sys/vex_sys1.ini", 1, 1, "Data/Sys/vex_sys1.ini"},
  };
  // Result 0 covers both no match and several, so the count tells them apart. The starting values
  // "unchanged" and -1 show which outputs a call really wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string path = "unchanged";
    int count = -1;
    EXPECT_EQ(FindSingleFile(m_folder / c.pattern, &path, &count), c.result);
    EXPECT_EQ(count, c.count);
    if (c.path) {
      EXPECT_EQ(path, m_folder / c.path);
    } else if (c.count == 0) {
      EXPECT_EQ(path, "unchanged");
    } else {
      // Folder listing order is not fixed, so with several matches only the folder part of the
      // path can be checked.
      EXPECT_EQ(path.rfind(m_folder / "Config/Sys/", 0), 0u);  // the last match looked at
    }
    EXPECT_EQ(FindSingleFile(m_folder / c.pattern, nullptr, nullptr), c.result);
  }
}

TEST(IpTextTest, FormatsTheBytesInMemoryOrder) {
  const struct {
    const char* dotted;
    const char* text;
  } cases[] = {
      {"192.168.1.5", "192.168.001.005"}, {"0.0.0.0", "000.000.000.000"}, {"255.255.255.255", "255.255.255.255"},
      {"10.0.20.3", "010.000.020.003"},
  };
  for (const auto& c : cases) {
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, c.dotted, &a), 1);
    EXPECT_EQ(IpText(a.s_addr), c.text);
  }
}

TEST_F(FileUtilTest, FileStampRecordGivesSizeAndLocalLastWriteTime) {
  const std::string path = m_folder / "Data/Sys/vex_sys2.ini";
  m_folder.WriteFile("Data/Sys/vex_sys2.ini", "Version=1\r\n");
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. The stamp 05032024090708
  // therefore reads day 05, month 03, year 2024, then 09:07:08.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 8;
  // Lets mktime work out daylight saving itself, so the local hour stays 9 in any time zone the
  // test runs in.
  tm.tm_isdst = -1;
  SetMtime(path, std::mktime(&tm));

  FileStamp record;
  ASSERT_TRUE(FileStampRecord(record, path));
  EXPECT_EQ(record.path, path);
  // "Version=1" is 9 bytes and the line end 2 more.
  EXPECT_EQ(record.sizeText, "11");
  EXPECT_EQ(record.stamp, "05032024090708");

  FileStamp untouched{"p", "s", "t"};
  EXPECT_FALSE(FileStampRecord(untouched, m_folder / "Data/Sys/none.ini"));
  EXPECT_EQ(untouched.path, "p");
  EXPECT_EQ(untouched.stamp, "t");
}

TEST_F(FileUtilTest, ReadOnlyAttributeKeepsTheLastWriteTime) {
  const std::string path = m_folder / "Data/Sys/vex_sys1.ini";
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  SetMtime(path, 1000000000);
  const timespec before = MtimeOf(path);

  ASSERT_TRUE(SetReadOnlyAttribute(path, true));
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_EQ(ModeOf(path), 0444u);
  // Mode bits do not stop root from writing, so this refusal has to come from the helper itself.
  EXPECT_FALSE(WriteFileAtomically(path, "replaced"));  // read-only refuses even root
  EXPECT_EQ(m_folder.ReadFile("Data/Sys/vex_sys1.ini"), "x");

  ASSERT_TRUE(SetReadOnlyAttribute(path, false));
  EXPECT_FALSE(IsReadOnly(path));
  // Clearing the attribute must give back the owner's write bit; the original 0664 is not
  // demanded.
  EXPECT_EQ(ModeOf(path) & S_IWUSR, static_cast<mode_t>(S_IWUSR));
  const timespec after = MtimeOf(path);
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);

  EXPECT_FALSE(SetReadOnlyAttribute(m_folder / "none", true));
  EXPECT_FALSE(IsReadOnly(m_folder / "none"));
}

TEST_F(FileUtilTest, RestrictToOwnerKeepsTheReadOnlyState) {
  const std::string path = m_folder / "Data/Sys/vex_sys1.ini";
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {{0644, 0600}, {0666, 0600}, {0444, 0400}, {0400, 0400}};
  // Each expected mode is the old one with the group and other bits removed: 0644 becomes 0600,
  // while 0444 becomes 0400 and gains no write bit.
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    EXPECT_TRUE(RestrictToOwner(path));
    EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
  }
  EXPECT_FALSE(RestrictToOwner(m_folder / "none"));
}

TEST_F(FileUtilTest, WriteFileAtomicallyReplacesTheWholeFile) {
  const std::string path = m_folder / "Data/User/list.txt";
  // The explicit length keeps the bytes after the embedded NUL; without it the string would end
  // after "a".
  const std::string binary("a\0b\r\n\xFF", 6);
  ASSERT_TRUE(WriteFileAtomically(path, binary));
  std::string read;
  ASSERT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, binary);

  // A file restricted to its owner stays so after a rewrite.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  EXPECT_EQ(m_folder.ReadFile("Data/User/list.txt"), "second");
  EXPECT_EQ(ModeOf(path), 0600u);

  // Writing through a link changes the file it names and keeps the link.
  const std::string link = m_folder / "Data/User/link.txt";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(link, "third"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(m_folder.ReadFile("Data/User/list.txt"), "third");

  // No folder is made, and no temporary file stays behind.
  EXPECT_FALSE(WriteFileAtomically(m_folder / "NoSuchFolder/x.txt", "x"));
  EXPECT_FALSE(fs::exists(m_folder / "NoSuchFolder"));
  EXPECT_FALSE(WriteFileAtomically(m_folder / "Data/User", "x"));  // a folder is no file
  int entries = 0;
  for (const auto& e : fs::directory_iterator(m_folder / "Data/User")) {
    (void)e;
    ++entries;
  }
  // The two entries are list.txt and link.txt; a leftover temporary file would make three.
  EXPECT_EQ(entries, 2);
}

TEST_F(FileUtilTest, ReadWholeFileFailsOnMissingFilesAndFolders) {
  // Old content shows that a failed read empties the output instead of leaving stale text.
  std::string out = "old";
  EXPECT_FALSE(ReadWholeFile(m_folder / "none", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ReadWholeFile(m_folder / "Data", out));
  ASSERT_TRUE(ReadWholeFile(m_folder / "Data/Sys/vex_sys1.ini", out));
  EXPECT_EQ(out, "x");
}

TEST(NamesFromOutside, NeitherLeaveTheirFolderNorWidenAPattern) {
  struct Case {
    const char* name;
    bool leaves;
    bool unsafe;
  } cases[] = {
      {"1001", false, false},   {"VX-100", false, false}, {"1001.5", false, false}, {"ERROR", false, false},
      {"a/b", true, true},      {"a\\b", true, true},     {"c:d", true, true},      {"x..y", true, true},
      {"../1", true, true},     {"VX*", false, true},     {"VX?", false, true},     {"VX[1]", false, true},
      {"", false, false},
  };
  // Separators, colons and double dots fail both checks; wildcards and brackets fail only the
  // second, as they cannot leave a folder but could widen a pattern. A single dot, as in 1001.5,
  // passes, and so does an empty name.
  for (const Case& c : cases) {
    EXPECT_EQ(NameLeavesItsFolder(c.name), c.leaves) << c.name;
    EXPECT_EQ(IsUnsafeNamePart(c.name), c.unsafe) << c.name;
  }
}

std::atomic<int> g_interrupts{0};
void CountInterrupt(int) { ++g_interrupts; }

// The kernel's number of the system call the thread is blocked in, or -1.
long BlockedSyscall(pid_t tid) {
  // The first field is the call number, but the kernel writes the word "running" for a thread that
  // is not blocked. Extraction then fails and may set number to 0, itself a valid call number on
  // some platforms, hence the explicit -1.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return (in >> number) ? number : -1;
}

TEST(WriteAllTest, AnInterruptedWriteGoesOn) {
  // A full pipe blocks the write; a signal without SA_RESTART interrupts it
  // before any byte went, and the write must start again.
  struct sigaction action{}, old{};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int flags = fcntl(fds[1], F_GETFL);
  // Non-blocking mode makes the filling loop end with an error once the pipe is full. The old
  // flags must return before the writer starts, or its write would fail at once instead of
  // blocking.
  fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  const std::string chunk(4096, 'f');
  for (ssize_t n; (n = write(fds[1], chunk.data(), chunk.size())) > 0;) filled += static_cast<std::size_t>(n);
  fcntl(fds[1], F_SETFL, flags);

  g_interrupts = 0;
  std::atomic<pid_t> tid{0};
  std::atomic<int> result{-1};
  std::atomic<pthread_t> handle{};
  std::thread writer([&] {
    // The handle is stored before tid, so whoever sees a non-zero tid can also use the handle.
    handle = pthread_self();
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    result = WriteAll(fds[1], "abc") ? 1 : 0;
  });
  bool blocked = false;
  for (int i = 0; i < 20000 && !blocked; ++i) {
    // A signal sent before the thread sleeps in write would interrupt nothing, so the kernel's
    // view is polled, for at least 20 seconds before giving up.
    blocked = tid.load() != 0 && BlockedSyscall(tid.load()) == SYS_write;
    if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(blocked);
  if (blocked) {
    // Aimed at the writer thread; a signal to the whole process could be handled by another thread
    // and leave the write undisturbed.
    pthread_kill(handle.load(), SIGUSR1);
    for (int i = 0; i < 20000 && g_interrupts.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(g_interrupts.load(), 1);
  // Room again: a write that goes on ends now; one that gave up has ended.
  std::string read;
  char buffer[4096];
  // Reads exactly the filler. The cap on each read keeps "abc" in the pipe for the check below.
  while (read.size() < filled) {
    const ssize_t n = ::read(fds[0], buffer, std::min(sizeof buffer, filled - read.size()));
    if (n <= 0) break;
    read.append(buffer, static_cast<std::size_t>(n));
  }
  // Joining before the pipe was drained would hang, since the writer waits for room.
  writer.join();
  EXPECT_EQ(result.load(), 1);
  // If "abc" never arrived, the read now returns -1 and the comparison fails, instead of blocking
  // forever.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "abc");
  close(fds[0]);
  close(fds[1]);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace vx
