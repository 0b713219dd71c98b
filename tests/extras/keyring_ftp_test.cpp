// The FTP passwords' keyring around the keyring itself (kept in memory here):
// the lookup asks the keyring first, the import, the blanking that keeps every
// other byte of the account file with its private backup, and the write-back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "extras/file_digest.h"
#include "extras/keyring_ftp.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// A byte order mark, CP932 text whose trail bytes are "\" (ソ, 表), comments,
// blanks around "=", a quoted password, a CP932 password, an empty one, a
// section beyond Count and another section's PW key.
std::string AccountFile() {
  // The mark at the start is the UTF-8 one, yet the text after it is CP932, so a reader can't pick
  // the encoding from the mark. Count is written in hex and is 3, which leaves [ModelSet9] out.
  // [ModelSet2] has its PW above MODEL and ID, so the key order inside a section must not matter.
  return "\xEF\xBB\xBF; FTP \x83\x5C\x95\x5C\r\n"
         "[System]\r\n"
         "Count=0x00000003\r\n"
         "\r\n"
         "[ModelSet1]\r\n"
         "MODEL=VX-100\r\n"
         "; \x83\x5C comment\r\n"
         "ID=vexuser\r\n"
         "PW = \"pw one\" \r\n"
         "[ModelSet2]\r\n"
         "PW=p\x83\x5Cw2\r\n" +
         Utf8ToCp932("MODEL=電話機") +
         "\r\n"
         "ID=admin\r\n"
         "[ModelSet3]\r\n"
         "MODEL=VX-300\r\n"
         "ID=u3\r\n"
         "PW=\r\n"
         "[ModelSet9]\r\n"
         "MODEL=VX-900\r\nID=u9\r\nPW=outside\r\n"
         "[Other]\r\nPW=keep\r\n";
}

// The file's lines without those of a PW key.
std::string WithoutPasswordLines(const std::string& bytes) {
  // Works on raw bytes and keeps each line's CR LF, so two results are equal only if the remaining
  // lines match byte for byte. PW lines of every section go, [ModelSet9] and [Other] included; a
  // test that cares about those has to check them separately.
  std::string out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    // A last line without CR LF ends at the end of the text. Adding 2 to npos would wrap round to
    // 1 and send the loop back to the start.
    end = end == std::string::npos ? bytes.size() : end + 2;
    const std::string line = bytes.substr(start, end - start);
    // rfind from position 0 tests the start of the line only, so "PW=" and "PW =" are both
    // dropped, while a PW further along a line is kept.
    if (line.rfind("PW", 0) != 0) out += line;
    start = end;
  }
  return out;
}

// The digest is taken from a file, so the bytes are written out first. Callers pass privateHome,
// which keeps these scratch files out of the program folder under test.
std::string Sha256Of(const TempProgramFolder& folder, const std::string& name, const std::string& bytes) {
  folder.WriteFile(name, bytes);
  return FileSha256(folder / name);
}

// Each test gets a fresh program folder with the account file, an empty secret store and a data
// folder of its own. The account file starts read-only, so blanking and write-back have to get
// past the attribute and put it back.
class KeyringFtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.WriteFile("Config/FTPauth.ini", AccountFile());
    ASSERT_TRUE(SetReadOnlyAttribute(folder / "Config/FTPauth.ini", true));
    // The backup goes to the user's data folder: a throw-away one here.
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv below, which may invalidate the pointer from getenv. A std::string must
    // not be built from null, hence the check.
    if (old != nullptr) savedDataHome = old;
    // Tells a variable that was not set from one set to an empty text, so that TearDown can put
    // back either state.
    hadDataHome = old != nullptr;
    setenv("XDG_DATA_HOME", (privateHome / "data").c_str(), 1);
  }
  void TearDown() override {
    if (hadDataHome) {
      setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  std::string FileBytes() const { return folder.ReadFile("Config/FTPauth.ini"); }

  TempProgramFolder folder;
  // Stands for the user's home, apart from the program folder, because a backup inside the program
  // folder is refused.
  TempProgramFolder privateHome{false};
  // Tests make it fail on purpose: writesLeft limits how many secrets it still takes, available
  // switches it off altogether.
  MemorySecretStore store;
  std::string savedDataHome;
  bool hadDataHome = false;
};

TEST_F(KeyringFtpTest, TheLookupTakesTheKeyringsPasswordFirstThenTheFiles) {
  FtpAccountTable table;
  ASSERT_EQ(table.Load(folder.Path()), 0);
  auto keyring = std::make_shared<KeyringPasswords>();
  keyring->Put("VX-100", "vexuser", "from keyring");
  // Same model as [ModelSet3] but another user, so a lookup by model alone would wrongly return
  // this password for u3.
  keyring->Put("VX-300", "other user", "not this account");
  // The lookup asks the observer, as the workers do with the switch on.
  std::string error;
  const auto hub = ExtrasHub::Start(folder.Path(), error);
  ASSERT_NE(hub, nullptr) << error;
  hub->SetFtpPasswords(keyring);
  const OperationObserver& observer = *hub;
  struct Case {
    bool withSource;
    std::string model;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {false, "VX-100", "vexuser", "pw one"},
      {true, "VX-100", "vexuser", "from keyring"},
      {true, "電話機", "admin", "pソw2"},  // none in the keyring: the file's (read as UTF-8)
      {true, "VX-300", "u3", ""},                               // same model, other user ID: the file's
  };
  for (const Case& c : cases) {
    // Filled with "x" so that the lookup has to overwrite both. With empty strings the VX-300
    // case, which expects an empty password, would pass even if nothing were written.
    std::string user = "x";
    std::string password = "x";
    ASSERT_EQ(FindFtpAccount(table, c.withSource ? &observer : nullptr, c.model, user, password), 1) << c.model;
    EXPECT_EQ(user, c.user) << c.model;
    EXPECT_EQ(password, c.password) << c.model << (c.withSource ? " with" : " without") << " the keyring";
  }
  // A model without an account stays without one.
  std::string user, password;
  EXPECT_EQ(FindFtpAccount(table, &observer, "VX-999", user, password), 0);
  EXPECT_TRUE(password.empty());
}

TEST_F(KeyringFtpTest, ImportStoresEveryPasswordOfTheCountedSectionsByModelAndAccount) {
  KeyringPasswords cache;
  const KeyringImportReport report = ImportFtpPasswords(folder.Path(), store, &cache);
  // [ModelSet3] has an empty password and appears in neither list: there is nothing to store, and
  // that is no failure.
  EXPECT_EQ(report.stored, (std::vector<std::string>{"ModelSet1", "ModelSet2"}));
  EXPECT_TRUE(report.failed.empty());
  // Comparing the whole map also proves that nothing extra was stored, such as the account of
  // [ModelSet9]. The secrets are UTF-8: the file's bytes 83 5C come out as ソ.
  EXPECT_EQ(store.secrets, (std::map<std::string, std::string>{
                               {FtpSecretKey("VX-100", "vexuser"), "pw one"},
                               {FtpSecretKey("電話機", "admin"), "pソw2"}}));
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(FileBytes(), AccountFile()) << "an import alone changes nothing in the file";

  // A keyring that stops taking secrets: the rest counts as failed, in order.
  MemorySecretStore refusing;
  // One write succeeds, so ModelSet1 is stored and ModelSet2 is the one refused.
  refusing.writesLeft = 1;
  const KeyringImportReport partial = ImportFtpPasswords(folder.Path(), refusing, nullptr);
  EXPECT_EQ(partial.stored, (std::vector<std::string>{"ModelSet1"}));
  EXPECT_EQ(partial.failed, (std::vector<std::string>{"ModelSet2"}));
  EXPECT_FALSE(partial.error.empty());
}

// The audit trail's line of an import names sections and models, never a password.
TEST_F(KeyringFtpTest, TheImportsAuditTextNamesTheAccountsAndNoPassword) {
  KeyringImportReport report = ImportFtpPasswords(folder.Path(), store, nullptr);
  // The import above neither fails nor blanks anything, so these fields are set by hand to bring
  // out every part of the text.
  report.failed = {"ModelSet3"};
  report.blanked = true;
  report.backupPath = "/home/u/.local/share/vextor/keyring-backup/FTPauth-1.ini";
  const std::string text = KeyringImportAuditText(report);
  EXPECT_EQ(text,
            "キーリング取込 2 件: ModelSet1 (VX-100), ModelSet2 (電話機); 保存できず 1 件: ModelSet3; "
            "FTPauth.ini のパスワードを消去 (元のファイル " + report.backupPath + ")");
  for (const auto& [key, password] : store.secrets) EXPECT_EQ(text.find(password), std::string::npos);
  report.blanked = false;
  EXPECT_NE(KeyringImportAuditText(report).find("FTPauth.ini はそのまま"), std::string::npos);
}

// The key joins model and user with "/". Unescaped, "a/b" with "c" and "a" with "b/c" would both
// end in a/b/c and share one password. The percent sign needs escaping too, or a model literally
// named "a%2Fb" would meet the escaped "a/b".
TEST_F(KeyringFtpTest, KeysOfDifferentAccountsNeverMeet) {
  EXPECT_NE(FtpSecretKey("a/b", "c"), FtpSecretKey("a", "b/c"));
  EXPECT_NE(FtpSecretKey("a%2Fb", "c"), FtpSecretKey("a/b", "c"));
  EXPECT_EQ(FtpSecretKey("VX-100", "vex user"), "FTP/VX-100/vex%20user");
}

TEST_F(KeyringFtpTest, BlankingKeepsEveryOtherByteAndAPrivateBackupOutsideTheProgramFolder) {
  const std::string before = FileBytes();
  const BlankResult blank = BlankFtpPasswords(folder.Path(), {"ModelSet1", "ModelSet2"}, KeyringBackupFolder());
  ASSERT_TRUE(blank.ok) << blank.error;
  EXPECT_EQ(blank.blanked, 2);
  const std::string after = FileBytes();

  // Everything but the PW lines must be identical. The PW lines themselves are left out of this
  // comparison and are checked one by one below.
  EXPECT_EQ(Sha256Of(privateHome, "a", WithoutPasswordLines(after)),
            Sha256Of(privateHome, "b", WithoutPasswordLines(before)));
  // The line was "PW = "pw one" " with blanks and quotes; blanking rewrites it whole as a bare
  // "PW=" in the same place.
  EXPECT_NE(after.find("[ModelSet1]\r\nMODEL=VX-100\r\n; \x83\x5C comment\r\nID=vexuser\r\nPW=\r\n"),
            std::string::npos);
  EXPECT_NE(after.find("[ModelSet2]\r\nPW=\r\n"), std::string::npos);
  EXPECT_NE(after.find("PW=outside\r\n"), std::string::npos) << "a section beyond Count is no account";
  EXPECT_NE(after.find("[Other]\r\nPW=keep\r\n"), std::string::npos);
  EXPECT_EQ(after.find("pw one"), std::string::npos);
  EXPECT_EQ(after.find("p\x83\x5Cw2"), std::string::npos);
  EXPECT_TRUE(IsReadOnly(folder / "Config/FTPauth.ini")) << "the file stays as read-only as it was";

  // The earlier file, whole, readable by its owner alone, in the private folder.
  ASSERT_FALSE(blank.backupPath.empty());
  EXPECT_EQ(blank.backupPath.rfind(privateHome / "data/vextor/keyring-backup/", 0), 0u) << blank.backupPath;
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(blank.backupPath, kept));
  EXPECT_EQ(kept, before);
  struct stat st{};
  ASSERT_EQ(stat(blank.backupPath.c_str(), &st), 0);
  // The backup still holds the passwords in plain text, so the mode is compared exactly, special
  // bits included.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((privateHome / "data/vextor/keyring-backup").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const std::vector<FtpAuthAccount> accounts = ReadFtpAuthAccounts(folder.Path());
  // Three accounts as Count says: two were blanked and the third had no password from the start.
  ASSERT_EQ(accounts.size(), 3u);
  for (const FtpAuthAccount& a : accounts) EXPECT_TRUE(a.password.empty()) << a.section;
}

TEST_F(KeyringFtpTest, NoBackupInsideTheProgramFolderAndThenNothingIsBlanked) {
  const std::string before = FileBytes();
  // One target lies inside the program folder, the other names no folder. Both must be refused
  // before the account file is touched, since blanking without a backup would lose the passwords.
  for (const std::string& target : {folder / "Data/backup/", std::string()}) {
    const BlankResult blank = BlankFtpPasswords(folder.Path(), {"ModelSet1"}, target);
    EXPECT_FALSE(blank.ok) << target;
    EXPECT_FALSE(blank.error.empty());
    EXPECT_EQ(FileBytes(), before);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "Data/backup"));
}

TEST_F(KeyringFtpTest, WriteBackGivesEveryBlankedAccountItsPasswordAsTheLookupReadsIt) {
  // Read before the blanking, as the values to compare with at the end. The passwords are compared
  // as the reader returns them, so the quotes and blanks of the first PW line need not come back.
  const std::vector<FtpAuthAccount> original = ReadFtpAuthAccounts(folder.Path());
  // The import has to come before the blanking: afterwards the file has no passwords left to
  // store.
  ASSERT_EQ(ImportFtpPasswords(folder.Path(), store, nullptr).stored.size(), 2u);
  ASSERT_TRUE(BlankFtpPasswords(folder.Path(), {"ModelSet1", "ModelSet2"}, KeyringBackupFolder()).ok);

  // The keyring unreachable: nothing written, every blanked account named.
  store.available = false;
  const std::string blanked = FileBytes();
  RestoreResult failed = RestoreFtpPasswords(folder.Path(), store);
  // ModelSet3 is listed as well, because the write-back looks for every counted account whose
  // password is empty, whether or not it was blanked.
  EXPECT_EQ(failed.missing, (std::vector<std::string>{"ModelSet1", "ModelSet2", "ModelSet3"}));
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(FileBytes(), blanked);

  store.available = true;
  const RestoreResult restore = RestoreFtpPasswords(folder.Path(), store);
  EXPECT_TRUE(restore.written);
  EXPECT_EQ(restore.restored, (std::vector<std::string>{"ModelSet1", "ModelSet2"}));
  // ModelSet3 never had a password: the keyring has none to give.
  EXPECT_EQ(restore.missing, (std::vector<std::string>{"ModelSet3"}));
  const std::vector<FtpAuthAccount> back = ReadFtpAuthAccounts(folder.Path());
  ASSERT_EQ(back.size(), original.size());
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].password, original[i].password) << back[i].section;
  EXPECT_EQ(Sha256Of(privateHome, "a", WithoutPasswordLines(FileBytes())),
            Sha256Of(privateHome, "b", WithoutPasswordLines(AccountFile())));
  EXPECT_TRUE(IsReadOnly(folder / "Config/FTPauth.ini"));
}

// Without a section of its own the switch reads as off. Saving must leave the other sections of
// the file alone, which the last two checks read back.
TEST_F(KeyringFtpTest, TheSwitchLivesInItsOwnSectionOfTheExtrasFile) {
  folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Guard]\r\nThreshold=3\r\n");
  EXPECT_FALSE(LoadKeyringSettings(folder.Path()).enabled);
  KeyringSettings s;
  s.enabled = true;
  s.blanked = true;
  s.backupPath = "/home/u/.local/share/vextor/keyring-backup/FTPauth-1.ini";
  ASSERT_TRUE(SaveKeyringSettings(folder.Path(), s));
  const KeyringSettings read = LoadKeyringSettings(folder.Path());
  EXPECT_TRUE(read.enabled);
  EXPECT_TRUE(read.blanked);
  EXPECT_EQ(read.backupPath, s.backupPath);
  EXPECT_TRUE(LoadExtrasSettings(folder.Path()).enabled);
  EXPECT_EQ(LoadExtrasSettings(folder.Path()).guardThreshold, 3);
}

}  // namespace
}  // namespace vx::test
