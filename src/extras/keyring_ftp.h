#pragma once
// 「資格情報をキーリングに保存」: the FTP passwords of Config/FTPauth.ini kept in
// the desktop keyring, GUI-free. Its switch lives in Config/Extras.ini
// [Keyring]; the passwords the keyring holds are read once into memory
// (`KeyringPasswords`), which the account lookup asks before the file. The
// import, the blanking of the file's passwords (with a private backup) and
// their write-back are here; the questions around them are the window's.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ftp_account.h"
#include "platform/keyring.h"

namespace vx {

struct KeyringSettings {
  bool enabled = false;
  // The file's passwords were blanked by the import (so switching off offers
  // to write them back), and where the earlier file was kept.
  bool blanked = false;
  std::string backupPath;
};
KeyringSettings LoadKeyringSettings(const std::string& programFolder);
bool SaveKeyringSettings(const std::string& programFolder, const KeyringSettings& settings);

// One [ModelSetN] section as the account lookup reads it.
struct FtpAuthAccount {
  std::string section;
  std::string model;
  std::string userId;
  std::string password;
};
std::string FtpAuthPath(const std::string& programFolder);
// The sections the start-up loads ("Count" of [System], at most 16), in order.
std::vector<FtpAuthAccount> ReadFtpAuthAccounts(const std::string& programFolder);

// The keyring's passwords in memory, by model and user ID.
class KeyringPasswords {
 public:
  // Reads the secret of every account. kUnavailable (and nothing kept) as
  // soon as the keyring cannot answer; an account it does not hold is skipped.
  KeyringReply Load(SecretStore& store, const std::vector<FtpAuthAccount>& accounts);
  void Put(const std::string& model, const std::string& userId, const std::string& password);
  bool FindPassword(const std::string& model, const std::string& userId, std::string& password) const;
  std::size_t Size() const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_byKey;
};

// What one import did: the place where an import completes reports this
// (the audit trail takes it from there).
struct KeyringImportReport {
  std::vector<std::string> stored;  // sections whose password the keyring now holds
  std::vector<std::string> models;  // their models, same order
  std::vector<std::string> failed;  // sections the keyring did not take
  std::string error;                // the keyring's reason for the first failure
  bool blanked = false;             // the file's passwords were blanked afterwards
  std::string backupPath;           // the earlier file, when blanked
};
// The import's line in the audit trail: the sections and models, never a password.
std::string KeyringImportAuditText(const KeyringImportReport& report);

// Stores the password of every account that has one under FtpSecretKey, and
// puts it into `cache` (may be null). Stops at the first account the keyring
// refuses: the rest count as failed.
KeyringImportReport ImportFtpPasswords(const std::string& programFolder, SecretStore& store, KeyringPasswords* cache);

// The user's private folder for the earlier account files:
// $XDG_DATA_HOME (else ~/.local/share) + "/vextor/keyring-backup/"; empty
// when neither variable gives an absolute folder.
std::string KeyringBackupFolder();

struct BlankResult {
  bool ok = false;
  int blanked = 0;
  std::string backupPath;
  std::string error;
};
// Keeps the file as it is in `backupFolder` (folder 0700, file 0600; never
// below the program folder), then writes it again with "PW=" in the named
// sections, every other byte unchanged. Nothing is blanked when the backup
// could not be written.
BlankResult BlankFtpPasswords(const std::string& programFolder, const std::vector<std::string>& sections,
                              const std::string& backupFolder);

struct RestoreResult {
  bool written = false;              // the file was written (or nothing needed it)
  std::vector<std::string> restored;  // sections given their password back
  std::vector<std::string> missing;   // empty "PW" sections the keyring could not give
  std::string error;
};
// Writes the keyring's password into every account section whose "PW" is empty.
RestoreResult RestoreFtpPasswords(const std::string& programFolder, SecretStore& store);

}  // namespace vx
