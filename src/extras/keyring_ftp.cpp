/*
 * Moves FTP passwords between the account file and the keyring, and keeps a copy of them in memory
 * for lookups. An import writes the file's passwords to the keyring and leaves the file alone;
 * blanking is a separate call that takes the section names to empty, and restoring fills empty
 * passwords from the keyring again. Blanking and restoring both edit a ProfileDocument in memory
 * and replace the file in one step at the end, so an earlier failure leaves it untouched.
 * KeyringPasswords guards its map with a mutex, so lookups may run on other threads while it is
 * loaded.
 */
#include "extras/keyring_ftp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "extras/extras_settings.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "platform/program_folder.h"
#include "platform/text_util.h"

namespace vx {

namespace {

constexpr char kKeyring[] = "Keyring";
constexpr char kPasswordKey[] = "PW";

// Makes every missing level of `folder` with mode 0700, and the last one 0700
// whatever it had.
bool MakePrivateFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::path path(folder);
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (partial.empty() || std::filesystem::is_directory(partial, ec)) continue;
    // EEXIST is accepted because another process may have made the folder between the check above
    // and this call.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  if (chmod(folder.c_str(), 0700) != 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  // The added slash makes the comparison end at a whole folder name: /opt/app2 does not count as
  // inside /opt/app. A folder counts as inside itself.
  const auto a = std::filesystem::weakly_canonical(path, ec).string() + "/";
  const auto b = std::filesystem::weakly_canonical(folder, ec).string() + "/";
  return !b.empty() && a.compare(0, b.size(), b) == 0;
}

// A new file of mode 0600 with these bytes, named after the time; never
// replaces an earlier backup.
bool WriteBackup(const std::string& folder, const std::string& bytes, std::string& path, std::string& error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // O_EXCL makes open fail if the name is taken, and the next number is tried then: a second
  // backup within the same second ends in "-1.ini". After 100 taken names it gives up.
  for (int n = 0; n < 100; ++n) {
    path = folder + "FTPauth-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".ini";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    // fchmod sets the exact mode whatever the umask is. The fsync matters because the caller goes
    // on to overwrite the only other copy of these passwords.
    const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // Closed apart from the checks above, so that the descriptor is released even when one of them
    // failed. An incomplete backup is then removed.
    const bool closed = close(fd) == 0;
    if (ok && closed) return true;
    unlink(path.c_str());
    break;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

// Writes the account file again, as read-only as it was.
bool ReplaceAccountFile(const std::string& path, const std::string& bytes) {
  return IsReadOnly(path) ? WriteReadOnlyFileAtomically(path, bytes) : WriteFileAtomically(path, bytes);
}

// The value as a key line must hold it to read back the same: quoted when
// trimming or the reader's quote removal would change it.
std::string StoredForm(const std::string& password) {
  // A lone quote is both front and back of the string, hence the size test. Examples: abc stays as
  // it is, abc with a leading blank gets quotes around it, and "abc" with its own quotes gets a
  // second pair.
  const bool quoted = password.size() >= 2 && password.front() == '"' && password.back() == '"';
  return Trimmed(password) != password || quoted ? "\"" + password + "\"" : password;
}

}  // namespace

KeyringSettings LoadKeyringSettings(const std::string& programFolder) {
  const std::string path = ExtrasIniPath(programFolder);
  KeyringSettings s;
  // Only the value 1 switches a flag on; a missing key reads as 0.
  s.enabled = profile::ReadInt(path, kKeyring, "Enabled", 0) == 1;
  s.blanked = profile::ReadInt(path, kKeyring, "Blanked", 0) == 1;
  s.backupPath = profile::ReadValue(path, kKeyring, "Backup").value_or("");
  return s;
}

bool SaveKeyringSettings(const std::string& programFolder, const KeyringSettings& s) {
  ProfileDocument doc;
  if (!doc.Load(ExtrasIniPath(programFolder))) return false;
  // The three keys are changed in memory and saved together; if one cannot be written, nothing is
  // saved.
  const bool ok = doc.Write(kKeyring, "Enabled", s.enabled ? "1" : "0") &&
                  doc.Write(kKeyring, "Blanked", s.blanked ? "1" : "0") &&
                  doc.Write(kKeyring, "Backup", s.backupPath);
  return ok && doc.Save();
}

std::string FtpAuthPath(const std::string& programFolder) {
  return ProgramPath(programFolder, "Config\\FTPauth.ini");
}

std::vector<FtpAuthAccount> ReadFtpAuthAccounts(const std::string& programFolder) {
  // The same reads as the start-up's, so each account is the one it finds.
  ProfileFile file;
  file.SetPath(FtpAuthPath(programFolder));
  long count = file.GetInt("System", "Count", 0);
  std::vector<FtpAuthAccount> accounts;
  if (count <= 0) return accounts;
  // Limits the loop to the table's size whatever number the file holds. Sections are counted from
  // 1, and one without values still yields an entry with empty fields.
  if (count > FtpAccountTable::kMaxAccounts) count = FtpAccountTable::kMaxAccounts;
  for (int i = 1; i <= count; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "ModelSet%d", i);
    FtpAuthAccount a;
    a.section = section;
    a.model = file.GetString(section, "MODEL", "");
    a.userId = file.GetString(section, "ID", "");
    a.password = file.GetString(section, kPasswordKey, "");
    accounts.push_back(std::move(a));
  }
  return accounts;
}

KeyringReply KeyringPasswords::Load(SecretStore& store, const std::vector<FtpAuthAccount>& accounts) {
  std::map<std::string, std::string> found;
  for (const FtpAuthAccount& a : accounts) {
    const std::string key = FtpSecretKey(a.model, a.userId);
    // Sections with the same model and user ID share one key, so a secret already found is not
    // read again.
    if (found.count(key) != 0) continue;
    KeyringReply reply = store.Read(key);
    if (reply.status == KeyringStatus::kUnavailable) {
      std::lock_guard lock(m_mutex);
      m_byKey.clear();
      return reply;
    }
    if (reply.status == KeyringStatus::kOk) found[key] = std::move(reply.secret);
  }
  // The secrets were gathered in a local map without the lock, so lookups do not wait for the
  // keyring. The swap replaces the whole map, including what Put added earlier.
  std::lock_guard lock(m_mutex);
  m_byKey = std::move(found);
  KeyringReply ok;
  ok.status = KeyringStatus::kOk;
  return ok;
}

void KeyringPasswords::Put(const std::string& model, const std::string& userId, const std::string& password) {
  std::lock_guard lock(m_mutex);
  m_byKey[FtpSecretKey(model, userId)] = password;
}

bool KeyringPasswords::FindPassword(const std::string& model, const std::string& userId,
                                    std::string& password) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_byKey.find(FtpSecretKey(model, userId));
  if (it == m_byKey.end()) return false;
  password = it->second;
  return true;
}

std::size_t KeyringPasswords::Size() const {
  std::lock_guard lock(m_mutex);
  return m_byKey.size();
}

KeyringImportReport ImportFtpPasswords(const std::string& programFolder, SecretStore& store,
                                       KeyringPasswords* cache) {
  KeyringImportReport report;
  for (const FtpAuthAccount& a : ReadFtpAuthAccounts(programFolder)) {
    // An account without a password appears neither in stored nor in failed.
    if (a.password.empty()) continue;
    // A non-empty failed list doubles as the stop flag: the remaining accounts are listed without
    // asking the keyring again, and error keeps the first reason.
    if (!report.failed.empty()) {
      report.failed.push_back(a.section);
      continue;
    }
    const KeyringReply reply = store.Write(FtpSecretKey(a.model, a.userId), a.password);
    if (reply.status != KeyringStatus::kOk) {
      report.failed.push_back(a.section);
      report.error = reply.error;
      continue;
    }
    // Comes after the successful write, so the cache never gets a password from here that the
    // keyring refused.
    if (cache != nullptr) cache->Put(a.model, a.userId, a.password);
    report.stored.push_back(a.section);
    report.models.push_back(a.model);
  }
  return report;
}

std::string KeyringBackupFolder() {
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored in favour of HOME. With HOME=/home/u the result
  // is /home/u/.local/share/vextor/keyring-backup/.
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  if (base.back() != '/') base += '/';
  return base + "vextor/keyring-backup/";
}

BlankResult BlankFtpPasswords(const std::string& programFolder, const std::vector<std::string>& sections,
                              const std::string& backupFolder) {
  BlankResult result;
  const std::string path = FtpAuthPath(programFolder);
  if (backupFolder.empty()) {
    result.error = "no private data folder (XDG_DATA_HOME or HOME)";
    return result;
  }
  if (Inside(backupFolder, programFolder)) {
    result.error = backupFolder + " lies inside the program folder";
    return result;
  }
  // These bytes, taken before any edit, are what the backup will hold.
  std::string before;
  if (!ReadWholeFile(path, before)) {
    result.error = path + ": " + std::strerror(errno);
    return result;
  }
  ProfileDocument doc;
  if (!doc.Load(path)) {
    result.error = path + ": cannot be read";
    return result;
  }
  for (const std::string& section : sections) {
    const auto value = doc.Read(section, kPasswordKey);
    // Sections that have no password key or an empty one are not counted, so a repeated call finds
    // nothing to do.
    if (!value || value->empty()) continue;
    if (!doc.Write(section, kPasswordKey, std::string_view())) {
      result.error = path + ": [" + section + "] cannot be written";
      return result;
    }
    ++result.blanked;
  }
  // Nothing to blank is a success without a backup: backupPath stays empty and the file is not
  // rewritten.
  if (result.blanked == 0) {
    result.ok = true;
    return result;
  }
  // The backup has to be complete before the account file is replaced. On a failure here blanked
  // already holds a number although the file is unchanged, so callers must go by ok.
  if (!MakePrivateFolder(backupFolder, result.error) ||
      !WriteBackup(backupFolder, before, result.backupPath, result.error))
    return result;
  if (!ReplaceAccountFile(path, doc.Bytes())) {
    result.error = path + ": cannot be written";
    return result;
  }
  result.ok = true;
  return result;
}

RestoreResult RestoreFtpPasswords(const std::string& programFolder, SecretStore& store) {
  RestoreResult result;
  const std::string path = FtpAuthPath(programFolder);
  ProfileDocument doc;
  if (!doc.Load(path)) {
    result.error = path + ": cannot be read";
    return result;
  }
  bool unavailable = false;
  for (const FtpAuthAccount& a : ReadFtpAuthAccounts(programFolder)) {
    // A password that stands in the file wins over the keyring's and is left alone.
    if (!a.password.empty()) continue;
    KeyringReply reply;
    // Once the keyring has reported itself unavailable it is not asked again for the remaining
    // accounts.
    if (!unavailable) reply = store.Read(FtpSecretKey(a.model, a.userId));
    if (reply.status == KeyringStatus::kUnavailable) {
      unavailable = true;
      if (result.error.empty()) result.error = reply.error;
    }
    if (reply.status != KeyringStatus::kOk || reply.secret.empty() ||
        !doc.Write(a.section, kPasswordKey, StoredForm(reply.secret))) {
      result.missing.push_back(a.section);
      continue;
    }
    result.restored.push_back(a.section);
  }
  if (!result.restored.empty() && !ReplaceAccountFile(path, doc.Bytes())) {
    result.error = path + ": cannot be written";
    // The edits never reached the file, so the sections counted as restored are reported as
    // missing instead.
    result.missing.insert(result.missing.end(), result.restored.begin(), result.restored.end());
    result.restored.clear();
    return result;
  }
  // Also reached when no section was restored, so callers must look at missing to learn whether
  // passwords are still lacking.
  result.written = true;
  return result;
}

std::string KeyringImportAuditText(const KeyringImportReport& report) {
  // One stored section ModelSet1 of model X, with nothing failed or blanked, gives "キーリング取込 1 件:
  // ModelSet1 (X); FTPauth.ini はそのまま".
  std::string text = "キーリング取込 " + std::to_string(report.stored.size()) + " 件";
  for (std::size_t i = 0; i < report.stored.size(); ++i)
    text += (i == 0 ? ": " : ", ") + report.stored[i] + (i < report.models.size() ? " (" + report.models[i] + ")" : "");
  if (!report.failed.empty()) {
    text += "; 保存できず " + std::to_string(report.failed.size()) + " 件";
    for (std::size_t i = 0; i < report.failed.size(); ++i) text += (i == 0 ? ": " : ", ") + report.failed[i];
  }
  text += report.blanked ? "; FTPauth.ini のパスワードを消去 (元のファイル " + report.backupPath + ")" : "; FTPauth.ini はそのまま";
  return text;
}

}  // namespace vx
