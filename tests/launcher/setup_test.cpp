// The medium's launcher `setup`, run for real against a fake apt-get (and a
// fake pkexec) first in PATH that record their argv, folder, user and times.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

struct Call {
  std::string program;
  long long start = 0;
  long long end = 0;
  std::string cwd;
  std::string uid;
  std::vector<std::string> args;
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A medium folder, a bin folder with the fakes and a copy of `setup`, and the
// fakes' record. All open to every user, so `setup` may also run as nobody.
class SetupRun : public ::testing::Test {
 protected:
  TempProgramFolder root{false};
  std::string medium = root / "medium 1";
  std::string bin = root / "bin";
  std::string record = root / "record/calls";
  std::string err = root / "record/stderr";

  void SetUp() override {
    for (const std::string& dir : {medium, bin, root / "record"}) fs::create_directories(dir);
    fs::permissions(root.Path(), fs::perms::all);
    fs::permissions(medium, fs::perms::all);
    fs::permissions(root / "record", fs::perms::all);
    fs::copy_file(VEXTOR_SETUP_PATH, bin + "/setup");
  }

  // The fake installer: records, lasts a moment, then ends as `ending` says
  // (an exit code or "signal").
  void FakeAptGet(const std::string& ending) {
    const std::string finish = ending == "signal" ? "kill -KILL $$" : "exit " + ending;
    WriteScript("apt-get", "{ echo \"call $0\"; echo \"start $(date +%s%N)\"; echo \"cwd $(pwd)\"; echo \"uid $(id -u)\";\n"
                           "  for a in \"$@\"; do echo \"arg $a\"; done; } >> " + Quoted(record) + "\n"
                           "sleep 0.2\n"
                           "echo \"end $(date +%s%N)\" >> " + Quoted(record) + "\n" + finish + "\n");
  }
  // The fake elevation: records, leaves the folder as pkexec does, runs the rest.
  void FakePkexec() {
    WriteScript("pkexec", "{ echo \"call $0\"; echo \"start $(date +%s%N)\"; echo \"cwd $(pwd)\"; echo \"uid $(id -u)\";\n"
                          "  for a in \"$@\"; do echo \"arg $a\"; done; echo \"end $(date +%s%N)\"; } >> " + Quoted(record) + "\n"
                          "cd / && exec \"$@\"\n");
  }
  void WriteScript(const std::string& name, const std::string& body) {
    root.WriteFile("bin/" + name, "#!/bin/sh\n" + body);
    fs::permissions(bin + "/" + name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  }

  // Runs `setup` in `folder` with PATH = bin (+ the system's, for the fakes'
  // own tools), as nobody when `asNobody`. Result: its exit status.
  int RunSetup(const std::string& folder, bool asNobody = false, const std::string& path = "") {
    const std::string searchPath = path.empty() ? bin + ":/usr/bin:/bin" : path;
    std::string command = "cd " + Quoted(folder) + " && ";
    if (asNobody) command += "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    command += "env -i LC_ALL=C PATH=" + Quoted(searchPath) + " /usr/bin/timeout 60 " + Quoted(bin + "/setup") + " 2>" +
               Quoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::istringstream in(root.ReadFile("record/calls"));
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t blank = line.find(' ');
      const std::string key = line.substr(0, blank);
      const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (key == "call") {
        calls.emplace_back();
        calls.back().program = fs::path(value).filename();
        continue;
      }
      if (calls.empty()) continue;
      Call& c = calls.back();
      if (key == "start") c.start = std::stoll(value);
      if (key == "end") c.end = std::stoll(value);
      if (key == "cwd") c.cwd = value;
      if (key == "uid") c.uid = value;
      if (key == "arg") c.args.push_back(value);
    }
    return calls;
  }
};

const std::string kTool = "Data/Lumo/ロメリア 管理用ツール.deb";
const std::string kXml = "Data/libxml2/libxml2.deb";

TEST(InstallCommand, ArgvForRootAndOthers) {
  struct Case {
    const char* package;
    const char* folder;
    bool root;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {kToolPackage, "/media/cd", true, {"apt-get", "install", "--yes", "/media/cd/" + kTool}},
      {kToolPackage, "/media/cd/", false, {"pkexec", "apt-get", "install", "--yes", "/media/cd/" + kTool}},
      {kXmlPackage, "/media/my cd", true, {"apt-get", "install", "--yes", "/media/my cd/" + kXml}},
      {kXmlPackage, "/", false, {"pkexec", "apt-get", "install", "--yes", "/" + kXml}},
      // No current folder to be had: the path stays relative (apt-get still sees a path).
      {kXmlPackage, "", true, {"apt-get", "install", "--yes", kXml}},
  };
  for (const Case& c : cases) EXPECT_EQ(InstallCommand(c.package, c.folder, c.root), c.argv) << c.folder;
}

TEST_F(SetupRun, BothInstallersRunInOrderWhateverTheFirstReturns) {
  if (geteuid() != 0) GTEST_SKIP() << "the direct apt-get call is made as root only";
  const std::string tool = medium + "/" + kTool;
  fs::create_directories(fs::path(tool).parent_path());
  root.WriteFile("medium 1/" + kTool, "deb");
  struct Case {
    const char* ending;
    bool withData;
  };
  const Case cases[] = {{"0", true}, {"1", true}, {"100", true}, {"signal", true}, {"0", false}, {"100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ending) + (c.withData ? " with Data/" : " without Data/"));
    fs::remove(record);
    const std::string folder = c.withData ? medium : root / "empty";
    fs::create_directories(folder);
    FakeAptGet(c.ending);
    EXPECT_EQ(RunSetup(folder), 0);
    EXPECT_EQ(root.ReadFile("record/stderr"), "");
    const std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"install", "--yes", folder + "/" + kTool}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"install", "--yes", folder + "/" + kXml}));
    for (const Call& call : calls) {
      EXPECT_EQ(call.program, "apt-get");
      EXPECT_EQ(call.cwd, folder);
      EXPECT_EQ(call.uid, "0");
    }
    // The second starts only after the first has ended.
    EXPECT_GT(calls[0].end, calls[0].start);
    EXPECT_GE(calls[1].start, calls[0].end);
  }
}

TEST_F(SetupRun, AnOrdinaryUserGoesThroughPkexecWithAbsolutePaths) {
  FakeAptGet("0");
  FakePkexec();
  const bool asNobody = geteuid() == 0;
  const std::string uid = asNobody ? "65534" : std::to_string(geteuid());
  EXPECT_EQ(RunSetup(medium, asNobody), 0);
  EXPECT_EQ(root.ReadFile("record/stderr"), "");
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  const std::string packages[] = {medium + "/" + kTool, medium + "/" + kXml};
  for (int i = 0; i < 2; ++i) {
    const Call& elevate = calls[2 * i];
    const Call& install = calls[2 * i + 1];
    EXPECT_EQ(elevate.program, "pkexec");
    EXPECT_EQ(elevate.args, (std::vector<std::string>{"apt-get", "install", "--yes", packages[i]}));
    EXPECT_EQ(elevate.cwd, medium);
    EXPECT_EQ(elevate.uid, uid);
    EXPECT_EQ(install.program, "apt-get");
    EXPECT_EQ(install.args, (std::vector<std::string>{"install", "--yes", packages[i]}));
    EXPECT_EQ(install.cwd, "/");
  }
  EXPECT_GE(calls[2].start, calls[1].end);
}

TEST_F(SetupRun, AnInstallerThatCannotStartEndsTheRunWithItsError) {
  struct Case {
    const char* what;
    bool present;  // an apt-get without execute permission
    const char* stderrText;
  };
  const Case cases[] = {
      {"no apt-get", false, "起動失敗 2\nエラー内容\nNo such file or directory\n"},
      {"apt-get not executable", true, "起動失敗 d\nエラー内容\nPermission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(record);
    fs::remove(bin + "/apt-get");
    fs::remove(bin + "/pkexec");
    const std::string name = geteuid() == 0 ? "apt-get" : "pkexec";
    if (c.present) {
      root.WriteFile("bin/" + name, "#!/bin/sh\necho \"call $0\" >> " + Quoted(record) + "\n");
      fs::permissions(bin + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(RunSetup(medium, false, bin), 1);
    // Exactly one block: the second installer is never tried.
    EXPECT_EQ(root.ReadFile("record/stderr"), c.stderrText);
    EXPECT_TRUE(Calls().empty());
  }
}

// A signal that interrupts the wait must not end it: the launcher returns only
// once the installer has ended.
extern "C" void IgnoreAlarm(int) {}

TEST(RunAndWait, WaitsThroughInterruptingSignals) {
  TempProgramFolder folder(false);
  struct sigaction action {};
  action.sa_handler = IgnoreAlarm;  // no SA_RESTART: the wait sees EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every20ms{{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &every20ms, nullptr);
  const int rc = RunAndWait({"sh", "-c", "sleep 0.3; echo ended > " + Quoted(folder / "mark")});
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(folder.ReadFile("mark"), "ended\n");
}

}  // namespace
}  // namespace vx::test
