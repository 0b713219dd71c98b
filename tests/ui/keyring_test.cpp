// 「資格情報をキーリングに保存」 against a real Secret Service (a private D-Bus
// session and gnome-keyring-daemon started per test): the keyring layer
// itself, FTP logins of simulated terminals with the passwords only in the
// keyring and no trace of them anywhere else, the fallback without a keyring,
// and the write-back when the switch goes off. Loopback block 127.0.63.*.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "db/register_schema.h"
#include "engine/test_comm_mgr_harness.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "extras/fleet_report.h"
#include "extras/keyring_ftp.h"
#include "extras/report_csv.h"
#include "extras/report_tables.h"
#include "platform/file_util.h"
#include "scripted_message_service.h"
#include "secret_service_fixture.h"
#include "support/memory_secret_store.h"
#include "ui/extras/extras_settings_dialog.h"
#include "ui/extras/keyring_switch.h"
#include "ui/extras/qt_keyring.h"
#include "ui/app/vextor_app.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Passwords found nowhere but in the keyring (and the simulated phones' own
// account list) once imported.
const std::string kPassword100 = "Kq7#vx100-only-in-keyring";
const std::string kPassword200 = "Zr4%vx200-only-in-keyring";

// Builds the whole FTPauth.ini text with CRLF line ends. The second password stands in double
// quotes and the first does not, so reading both back also shows that the quotes are not taken as
// part of the password. An empty pw100 gives the line "PW=", an account that exists with a blank
// password. Several tests compare the file or its backup with this text byte for byte.
std::string AccountFile(const std::string& pw100, const std::string& pw200) {
  return "; accounts\r\n[System]\r\nCount=2\r\n"
         "[ModelSet1]\r\nMODEL=VX-100\r\nID=kr100\r\nPW=" + pw100 + "\r\n"
         "[ModelSet2]\r\nMODEL=VX-200\r\nID=kr200\r\nPW=\"" + pw200 + "\"\r\n";
}

// Files below `root` (recursively) that hold `needle`, `skip` aside.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& needle,
                                      const std::string& skip = {}) {
  std::vector<std::string> found;
  // The error_code forms keep a missing folder or a failed step from throwing. The loop then ends
  // and what was found so far is returned.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The skipped file is compared as a path string, so it must be spelt as the iterator spells
    // it: the root as passed, followed by the path below it.
    if (!it->is_regular_file(ec) || it->path().string() == skip) continue;
    std::string bytes;
    // The search runs over raw bytes, so a password inside a database or a CSV file counts just as
    // one in a text file does.
    if (ReadWholeFile(it->path().string(), bytes) && bytes.find(needle) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// The hub that the account lookup asks, set as the program sets it.
std::unique_ptr<ExtrasHub> StartHub(AppState& state) {
  // A function that returns a value cannot use ASSERT, hence the EXPECT below. A hub that failed
  // to start comes back as null.
  std::string error;
  auto hub = ExtrasHub::Start(state.programFolder, error);
  EXPECT_NE(hub, nullptr) << error;
  // The state gets a plain pointer while the caller owns the hub, so the returned pointer must be
  // kept for as long as lookups go through state.observer.
  state.observer = hub.get();
  return hub;
}

// Reads an entry of this very process. In cmdline and environ the parts are separated by NUL
// bytes, which std::string keeps, so a find reaches past the first part.
std::string ProcFile(const char* name) {
  std::string bytes;
  ReadWholeFile(std::string("/proc/self/") + name, bytes);
  return bytes;
}

// The test's own standard error, kept in a file while it runs.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) : m_path(path) {
    // Text already buffered belongs to the real standard error and has to leave before descriptor
    // 2 is replaced.
    std::fflush(stderr);
    m_saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The redirection works on the descriptor and not on the stream, so it also catches what
    // libraries write straight to descriptor 2.
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedStderr() { Restore(); }
  // Puts the real standard error back and returns what the file holds. The first call resets
  // m_saved to -1, so a later call, such as the one from the destructor, just reads the file again
  // and touches no descriptor.
  std::string Restore() {
    if (m_saved >= 0) {
      // Flushed while descriptor 2 still leads to the file. After the dup2 the buffered rest would
      // go to the real standard error and be absent from the returned text.
      std::fflush(stderr);
      dup2(m_saved, 2);
      close(m_saved);
      m_saved = -1;
    }
    std::string bytes;
    ReadWholeFile(m_path, bytes);
    return bytes;
  }

 private:
  std::string m_path;
  int m_saved = -1;
};

TEST(KeyringSecretService, StoresReadsAndDeletesExactBytes) {
  PrivateSecretService service;
  std::string error;
  ASSERT_TRUE(service.Start(error)) << error;
  QtSecretStore store;
  const std::string key = FtpSecretKey("VX-100", "kr100");
  // Leading and trailing blanks, quotes and a multi-byte character would show any trimming,
  // quoting or conversion on the way. In CP932 the second byte of this character is a backslash.
  const std::string secret = " blanks, \"quotes\" and ソ ";
  EXPECT_EQ(store.Read(key).status, KeyringStatus::kNotFound);
  ASSERT_EQ(store.Write(key, secret).status, KeyringStatus::kOk);
  KeyringReply read = store.Read(key);
  ASSERT_EQ(read.status, KeyringStatus::kOk) << read.error;
  EXPECT_EQ(read.secret, secret);
  // The key is made from model and user ID together, so another ID of the same model must not find
  // this secret.
  EXPECT_EQ(store.Read(FtpSecretKey("VX-100", "other")).status, KeyringStatus::kNotFound);
  ASSERT_EQ(store.Write(key, "second").status, KeyringStatus::kOk);
  EXPECT_EQ(store.Read(key).secret, "second") << "a write replaces the secret";
  EXPECT_EQ(store.Remove(key).status, KeyringStatus::kOk);
  EXPECT_EQ(store.Read(key).status, KeyringStatus::kNotFound);
  EXPECT_EQ(store.Remove(key).status, KeyringStatus::kOk) << "deleting what is not there is no error";
}

TEST(KeyringSecretService, PasswordsOnlyInTheKeyringServeEveryLoginAndLeaveNoTrace) {
  PrivateSecretService service;
  std::string error;
  ASSERT_TRUE(service.Start(error)) << error;
  // Declared after the service because its file lies in the service's folder. Being destroyed
  // first, it gives descriptor 2 back before the service goes.
  CapturedStderr captured(service.Root() + "stderr.txt");

  TermsimConfig sim;
  for (int i = 0; i < 10; ++i) {
    SimTerminal t = Terminal("127.0.63." + std::to_string(10 + i), std::to_string(6310 + i));
    t.mac = "00:63:00:00:00:" + std::to_string(10 + i);
    t.model = i % 2 == 0 ? "VX-100" : "VX-200";
    t.ftpUser = i % 2 == 0 ? "kr100" : "kr200";
    t.ftpPassword = i % 2 == 0 ? kPassword100 : kPassword200;
    t.reportOnStart = true;
    // The content names the terminal, so a file stored under another terminal's name would fail
    // the comparison further down.
    t.files["vex_sys.ini"] = "[Sys]\r\nName=" + t.id + "\r\n";
    sim.terminals.push_back(t);
  }

  ScriptedMessageService messages;
  // Hub and switch live outside the callback because the engine needs them after it has returned.
  // The switch holds a pointer to the hub and is declared after it, so it is destroyed first.
  std::unique_ptr<ExtrasHub> hub;
  std::unique_ptr<KeyringSwitch> running;
  std::string backupPath;
  HarnessOptions options;
  options.beforeStart = [&](AppState& state) {
    const std::string& folder = state.programFolder;
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary) << AccountFile(kPassword100, kPassword200);
    std::ofstream(folder + "Config/Extras.ini", std::ios::binary) << "[Extras]\r\nEnabled=1\r\n";
    ASSERT_EQ(state.ftpAccounts.Load(folder), 0);
    // The checkbox goes on: import both, then blank the file (both answered yes).
    {
      // This switch gets no hub and ends with its block, like an earlier run of the program. What
      // the next one knows must therefore come from the settings file and the keyring.
      KeyringSwitch first(state, messages, nullptr);
      ASSERT_TRUE(first.Apply(true));
    }
    // Read back from the folder, so the check covers what was written to the file and not what the
    // switch remembers.
    const KeyringSettings settings = LoadKeyringSettings(folder);
    ASSERT_TRUE(settings.enabled && settings.blanked);
    backupPath = settings.backupPath;
    // The next start: the file has no password any more, the keyring has both.
    ASSERT_EQ(state.ftpAccounts.Load(folder), 0);
    hub = ExtrasHub::Start(folder, error);
    ASSERT_NE(hub, nullptr) << error;
    state.observer = hub.get();
    running = std::make_unique<KeyringSwitch>(state, messages, hub.get());
    // Runs before the engine starts, so the passwords are at hand when the first terminal has to
    // be logged in to.
    running->StartUp();
  };
  {
    EngineHarness h(sim, options);
    ASSERT_TRUE(h.simulatorReady);
    // The questions of the import are in this list too, so the text is checked and not the number
    // of messages.
    for (const auto& call : messages.Calls()) EXPECT_EQ(call.text.find("使えません"), std::string::npos) << call.text;
    // The running switch must not have put a password back into the file. The logins below
    // therefore cannot be served from it.
    EXPECT_EQ(ReadFtpAuthAccounts(h.folder.Path()).at(0).password, "");

    std::vector<TargetRecord> targets;
    for (const SimTerminal& t : sim.terminals)
      targets.push_back(Target(t, h.folder.Path() + "Data/Sys/vex_sys" + t.id + ".ini"));
    h.Request(RequestKind::kReadSystem, targets);
    auto answer = h.Ui().Take(RequestKind::kReadSystemDone, 60s);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->targets->targets.size(), 10u);
    for (const auto& t : answer->targets->targets) EXPECT_EQ(t->status, 0) << t->termId;
    // One login for each of the ten terminals and none refused: the right password was used at the
    // first attempt, with no try of the blank one before it.
    EXPECT_EQ(h.simulator->RecordsWhere({{"event", "ftp_login"}}).size(), 10u);
    EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "ftp_login_refused"}}).empty());
    for (const SimTerminal& t : sim.terminals)
      EXPECT_EQ(h.folder.ReadFile("Data/Sys/vex_sys" + t.id + ".ini"), t.files.at("vex_sys.ini"));

    // Exports of what the extras hold, into the program folder.
    hub->Flush();
    const FleetReport report = BuildFleetReport({}, hub->Store(), 1'700'000'000'000, 3'600'000);
    // One file per report page, written below the program folder so that the search for the
    // passwords covers the exports as well.
    for (int tab = 0; tab < kReportTabCount; ++tab) {
      ASSERT_TRUE(WriteCsvFile(h.folder.Path() + "Data/report" + std::to_string(tab) + ".csv",
                               BuildReportPage(report, static_cast<ReportTab>(tab)).tables, CsvEncoding::kUtf8Bom));
    }
    // The switch goes before the hub, whose pointer it was given.
    running.reset();
    hub.reset();
    h.state.observer = nullptr;
    // Makes sure that the database is there to be searched. Without it the empty result below
    // would say nothing about what the hub stores.
    ASSERT_TRUE(fs::exists(h.folder.Path() + "Data/Extras/extras.sqlite"));
    const std::string simWork = h.simulator->WorkFolder();
    const std::string simConfig = simWork + "termsim.json";  // the phones' own accounts
    // Stopped before its folder is searched, so the records no longer change during the search.
    h.simulator->Stop();
    // Taken before the checks, so the text covers the imports, the start and the logins, while
    // later output goes to the real standard error again.
    const std::string err = captured.Restore();

    for (const std::string& pw : {kPassword100, kPassword200}) {
      // This search includes Config/FTPauth.ini itself, so it also fails if blanking left one of
      // the two passwords in the file.
      EXPECT_TRUE(FilesHolding(h.folder.Path(), pw).empty()) << "program folder, logs, extras.sqlite, exports";
      EXPECT_TRUE(FilesHolding(simWork, pw, simConfig).empty()) << "what the terminals recorded";
      EXPECT_EQ(err.find(pw), std::string::npos) << "standard error";
      EXPECT_EQ(ProcFile("cmdline").find(pw), std::string::npos);
      EXPECT_EQ(ProcFile("environ").find(pw), std::string::npos);
      EXPECT_TRUE(FilesHolding(service.DataHome() + "/keyrings", pw).empty()) << "the keyring's file is encrypted";
    }
    // With an empty log, finding no password in it would prove nothing.
    EXPECT_FALSE(h.LogLines().empty());
  }
  // The earlier file is the backup: whole, private, outside the program folder.
  std::string kept;
  // Read after the harness has ended. The backup lies in the service's data folder, which is still
  // there because the service outlives the harness.
  ASSERT_TRUE(ReadWholeFile(backupPath, kept)) << backupPath;
  EXPECT_EQ(kept, AccountFile(kPassword100, kPassword200));
  struct stat st{};
  ASSERT_EQ(stat(backupPath.c_str(), &st), 0);
  // The mask 07777 keeps the permission and special bits and drops the file type, so the result is
  // exactly read and write for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A search backwards from position 0 can match just at the start, so this tests for the prefix.
  EXPECT_EQ(backupPath.rfind(service.DataHome() + "/vextor/keyring-backup/", 0), 0u) << backupPath;
}

TEST(KeyringSecretService, NoSessionBusGivesOneMessageAndTheFilesPasswords) {
  TempProgramFolder folder;
  ScopedEnvironment env;
  // Names a socket that does not exist, so connecting fails at once and the test cannot reach the
  // keyring of the session it is run from.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.Path() + "no-bus-here");
  // A backup would go below this folder. The last check of the test relies on that to show that
  // none was made.
  env.Set("XDG_DATA_HOME", folder.Path() + "private");
  folder.WriteFile("Config/FTPauth.ini", AccountFile(kPassword100, kPassword200));
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Keyring]\r\nEnabled=1\r\n");
  AppState state(folder.Path());
  const auto hub = StartHub(state);
  ASSERT_EQ(state.ftpAccounts.Load(folder.Path()), 0);
  ScriptedMessageService messages;
  {
    // The block ends this switch before the second one is made for the same state and hub.
    KeyringSwitch keyring(state, messages, hub.get());
    keyring.StartUp();
    // The file has two accounts, yet the failure is told once and not per account.
    ASSERT_EQ(messages.Calls().size(), 1u) << "one message at start";
    EXPECT_NE(messages.Calls()[0].text.find("キーリング"), std::string::npos);
    EXPECT_NE(messages.Calls()[0].text.find("FTPauth.ini のパスワードを使います"), std::string::npos);
    std::string user, password;
    // A return value of 1 means that the account was found. The password must come from the file,
    // without the quotes it has there.
    ASSERT_EQ(FindFtpAccount(state.ftpAccounts, state.observer, "VX-200", user, password), 1);
    EXPECT_EQ(password, kPassword200);
    ASSERT_EQ(FindFtpAccount(state.ftpAccounts, state.observer, "VX-100", user, password), 1);
    EXPECT_EQ(messages.Calls().size(), 1u) << "logins ask no keyring and say nothing";
  }
  // Switching on without a keyring: said so, nothing stored, the switch stays off.
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
  // Forgets the message of the start, so that the count below covers the attempt to switch on
  // alone.
  messages.Clear();
  KeyringSwitch keyring(state, messages, hub.get());
  // The return value is the state the switch ends up in, so false means that it stayed off.
  EXPECT_FALSE(keyring.Apply(true));
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_NE(messages.Calls()[0].text.find("有効になりません"), std::string::npos);
  EXPECT_FALSE(LoadKeyringSettings(folder.Path()).enabled);
  // Compared byte by byte: a failed attempt must neither blank the passwords nor rewrite the file
  // in another form.
  EXPECT_EQ(folder.ReadFile("Config/FTPauth.ini"), AccountFile(kPassword100, kPassword200));
  EXPECT_FALSE(fs::exists(folder.Path() + "private"));
}

TEST(KeyringSecretService, ALockedKeyringGivesOneMessageAndTheFilesPasswords) {
  PrivateSecretService service;
  std::string error;
  ASSERT_TRUE(service.Start(error)) << error;
  TempProgramFolder folder;
  folder.WriteFile("Config/FTPauth.ini", AccountFile(kPassword100, kPassword200));
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Keyring]\r\nEnabled=1\r\n");
  // The stored text differs from the password in the file, so the last check can tell which of the
  // two sources was used.
  ASSERT_EQ(QtSecretStore().Write(FtpSecretKey("VX-100", "kr100"), "stored while unlocked").status,
            KeyringStatus::kOk);
  // Restarted only after the write, so the secret is there but cannot be read. This differs from
  // having no bus, yet it must lead to the same single message.
  ASSERT_TRUE(service.RestartLocked(error)) << error;

  AppState state(folder.Path());

  const auto hub = StartHub(state);
  ASSERT_EQ(state.ftpAccounts.Load(folder.Path()), 0);
  ScriptedMessageService messages;
  KeyringSwitch keyring(state, messages, hub.get());
  keyring.StartUp();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_NE(messages.Calls()[0].text.find("FTPauth.ini のパスワードを使います"), std::string::npos);
  std::string user, password;
  ASSERT_EQ(FindFtpAccount(state.ftpAccounts, state.observer, "VX-100", user, password), 1);
  EXPECT_EQ(password, kPassword100);
}

TEST(KeyringSecretService, OffAfterBlankingWritesThePasswordsBackOrSaysWhichItCannot) {
  PrivateSecretService service;
  std::string error;
  ASSERT_TRUE(service.Start(error)) << error;
  // Both rounds share one keyring but have their own program folder. The first has every password
  // to write back, the second loses one of them.
  for (const bool lost : {false, true}) {
    TempProgramFolder folder;
    const std::string original = AccountFile(kPassword100, kPassword200);
    folder.WriteFile("Config/FTPauth.ini", original);
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
    AppState state(folder.Path());
    const auto hub = StartHub(state);
    ASSERT_EQ(state.ftpAccounts.Load(folder.Path()), 0);
    ScriptedMessageService messages;
    KeyringSwitch keyring(state, messages, hub.get());
    ASSERT_TRUE(keyring.Apply(true));
    ASSERT_TRUE(LoadKeyringSettings(folder.Path()).blanked);
    // Read straight from the file, past the lookup, which would answer with the keyring's
    // passwords.
    const std::vector<FtpAuthAccount> blanked = ReadFtpAuthAccounts(folder.Path());
    EXPECT_TRUE(blanked[0].password.empty() && blanked[1].password.empty());
    // On, the lookup has the keyring's passwords although the table read blanks.
    ASSERT_EQ(state.ftpAccounts.Load(folder.Path()), 0);
    std::string user, password;
    ASSERT_EQ(FindFtpAccount(state.ftpAccounts, state.observer, "VX-100", user, password), 1);
    EXPECT_EQ(password, kPassword100);

    if (lost) {
      // Removed behind the switch's back, so it finds out only when it is switched off.
      ASSERT_EQ(QtSecretStore().Remove(FtpSecretKey("VX-200", "kr200")).status, KeyringStatus::kOk);
    }
    messages.Clear();
    // False is the wanted outcome here: it is the new state of the switch and no sign of failure.
    // The switch goes off even if a password could not be written back.
    EXPECT_FALSE(keyring.Apply(false));
    EXPECT_FALSE(LoadKeyringSettings(folder.Path()).enabled);
    const std::vector<FtpAuthAccount> back = ReadFtpAuthAccounts(folder.Path());
    EXPECT_EQ(back[0].password, kPassword100);
    // The table was last loaded by this test while the file was blank. Finding the password
    // without another load shows that switching off brings the lookup up to date itself.
    ASSERT_EQ(FindFtpAccount(state.ftpAccounts, state.observer, "VX-100", user, password), 1);
    EXPECT_EQ(password, kPassword100) << "off: the file's password, as written back";
    if (!lost) {
      EXPECT_EQ(back[1].password, kPassword200);
      EXPECT_FALSE(LoadKeyringSettings(folder.Path()).blanked);
      ASSERT_EQ(messages.Calls().size(), 1u) << "only the question";
    } else {
      EXPECT_EQ(back[1].password, "");
      // The mark stays because one account in the file still has no password, although the switch
      // is off.
      EXPECT_TRUE(LoadKeyringSettings(folder.Path()).blanked);
      // The question comes first and the list of what could not be written back second. That list
      // names the section in the file and the backup, where the password can still be found.
      ASSERT_EQ(messages.Calls().size(), 2u);
      EXPECT_NE(messages.Calls()[1].text.find("ModelSet2"), std::string::npos) << messages.Calls()[1].text;
      EXPECT_EQ(messages.Calls()[1].text.find("ModelSet1"), std::string::npos);
      EXPECT_NE(messages.Calls()[1].text.find(LoadKeyringSettings(folder.Path()).backupPath), std::string::npos);
    }
  }
}

// The program's start with the switch on: the keyring's passwords reach the
// lookup before the engine runs; without a bus, one message and the file's.
// (One bus per process: GLib ends a process whose session bus went away.)
void StartTheProgramWithTheSwitchOn(bool withKeyring) {
  // Declared in both cases but started just for the one with a keyring, since it has to live until
  // the program has been shut down.
  PrivateSecretService service;
  TempProgramFolder folder;
  ScopedEnvironment env;
  std::string error;
  if (withKeyring) {
    ASSERT_TRUE(service.Start(error)) << error;
    // Only the first account is stored. The second one shows what happens to an account the
    // keyring does not know.
    ASSERT_EQ(QtSecretStore().Write(FtpSecretKey("VX-100", "kr100"), kPassword100).status, KeyringStatus::kOk);
  } else {
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.Path() + "no-bus-here");
  }
  ASSERT_TRUE(CreateRegisterFile(folder / kDatabaseFileName, error)) << error;
  // ModelSet1's password is blank in the file; ModelSet2's is the file's alone.
  folder.WriteFile("Config/FTPauth.ini", AccountFile("", kPassword200));
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Keyring]\r\nEnabled=1\r\nBlanked=1\r\n");
  StartupOptions o;
  o.programFolder = folder.Path();
  o.lockFolder = folder.Path();
  o.closeGraceMs = 0;
  o.tickMs = 10;
  o.showWindow = false;
  o.watchSignals = false;
  // inet_addr gives the address in network byte order. It lies in this file's own loopback block.
  o.commOptions.bindAddress = inet_addr("127.0.63.1");
  // Declared before the program, which keeps a pointer to it, so it is still there while the
  // program is being destroyed.
  ScriptedMessageService messages;
  VextorApp app(&messages);
  ASSERT_TRUE(app.Start(o));
  // With the keyring there is no message although VX-200 has no secret in it: a single missing
  // entry quietly falls back to the file.
  ASSERT_EQ(messages.Calls().size(), withKeyring ? 0u : 1u);
  if (!withKeyring) {
    EXPECT_NE(messages.Calls()[0].text.find("キーリング"), std::string::npos);
  }
  std::string user, password;
  ASSERT_EQ(FindFtpAccount(app.State()->ftpAccounts, app.State()->observer, "VX-100", user, password), 1);
  // Without the keyring VX-100 is still found, with an empty password, because the file has the
  // account but not its password. A blank password is not the same as an unknown account.
  EXPECT_EQ(password, withKeyring ? kPassword100 : "");
  ASSERT_EQ(FindFtpAccount(app.State()->ftpAccounts, app.State()->observer, "VX-200", user, password), 1);
  EXPECT_EQ(password, kPassword200);
  app.Shutdown();
}

TEST(KeyringSecretService, TheProgramsStartHandsTheKeyringsPasswordsToTheLookup) {
  StartTheProgramWithTheSwitchOn(true);
}

TEST(KeyringSecretService, TheProgramsStartWithoutABusSaysSoOnceAndUsesTheFile) {
  StartTheProgramWithTheSwitchOn(false);
}

// The checkbox with an in-memory keyring: it shows the switch and runs it on OK.
TEST(KeyringSettingsDialog, TheCheckboxRunsTheSwitchAndShowsItsState) {
  TempProgramFolder folder;
  ScopedEnvironment env;
  // Keeps a backup, should one be made, inside the test's own folder.
  env.Set("XDG_DATA_HOME", folder.Path() + "private");
  folder.WriteFile("Config/FTPauth.ini", AccountFile(kPassword100, kPassword200));
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
  AppState state(folder.Path());
  const auto hub = StartHub(state);
  ASSERT_NE(hub, nullptr);
  ASSERT_EQ(state.ftpAccounts.Load(folder.Path()), 0);
  ScriptedMessageService messages;
  auto memory = std::make_unique<MemorySecretStore>();
  // The switch takes ownership of the store. This pointer stays valid for as long as the switch
  // lives and lets the test look into the store afterwards.
  MemorySecretStore* store = memory.get();
  KeyringSwitch keyring(state, messages, hub.get(), std::move(memory));
  std::vector<KeyringImportReport> imports;
  keyring.SetImportListener([&](const KeyringImportReport& r) { imports.push_back(r); });

  {
    ExtrasSettingsDialog dialog(*hub, messages, folder.Path(), nullptr, &keyring);
    ASSERT_NE(dialog.KeyringBox(), nullptr);
    EXPECT_EQ(dialog.KeyringBox()->text(), QStringLiteral("資格情報をキーリングに保存"));
    EXPECT_FALSE(dialog.KeyringBox()->isChecked());
    dialog.KeyringBox()->setChecked(true);
    // The answers have to be queued before the click, which runs the switch before it returns.
    // They are used in this order, one per question.
    messages.Answer(IDYES);  // import
    messages.Answer(IDNO);   // keep the file's passwords
    dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // Both accounts are stored even though the second question was answered with no: that answer
  // concerns the file alone.
  EXPECT_EQ(store->secrets.size(), 2u);
  ASSERT_EQ(imports.size(), 1u) << "the import reports once";
  EXPECT_EQ(imports[0].models, (std::vector<std::string>{"VX-100", "VX-200"}));
  EXPECT_FALSE(imports[0].blanked);
  EXPECT_TRUE(LoadKeyringSettings(folder.Path()).enabled);
  EXPECT_EQ(folder.ReadFile("Config/FTPauth.ini"), AccountFile(kPassword100, kPassword200));

  // A new dialog built on the same switch has to show the state that the first one left behind.
  ExtrasSettingsDialog again(*hub, messages, folder.Path(), nullptr, &keyring);
  EXPECT_TRUE(again.KeyringBox()->isChecked());
  // Without a keyring switch (as before) the dialog has no such box.
  ExtrasSettingsDialog plain(*hub, messages, folder.Path());
  EXPECT_EQ(plain.KeyringBox(), nullptr);
}

}  // namespace
}  // namespace vx::test
