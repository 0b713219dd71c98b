/*
 * Turns the keeping of FTP passwords in the desktop keyring on and off, and gives the hub the
 * password lookup while it is on. StartUp loads the passwords if the saved setting says so; Apply
 * compares the wanted state with that setting and goes through TurnOn or TurnOff. Both ask the
 * user before they change FTPauth.ini and save the setting before they change the hub's lookup.
 * The setting is read from disk each time, so no copy in memory can drift from it.
 */
#include "ui/extras/keyring_switch.h"

#include "app/app_state.h"
#include "app/message_service.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "ui/extras/qt_keyring.h"

namespace vx {

namespace {

// "a" and "b" give "a, b"; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

std::string NoKeyringText(const std::string& error) {
  return "デスクトップのキーリング (Secret Service) を使えません。\n"
         "FTPauth.ini のパスワードを使います。\n(" +
         error + ")";
}

}  // namespace

// Without a `store` the desktop's own is used. The password table is shared because the hub holds
// it as well.
KeyringSwitch::KeyringSwitch(AppState& state, MessageService& messages, ExtrasHub* hub,
                             std::unique_ptr<SecretStore> store)
    : m_state(state),
      m_messages(messages),
      m_hub(hub),
      m_store(store ? std::move(store) : std::make_unique<QtSecretStore>()),
      m_passwords(std::make_shared<KeyringPasswords>()) {}

// Takes the lookup back from the hub, which is not owned here and may live on.
KeyringSwitch::~KeyringSwitch() { Install(nullptr); }

void KeyringSwitch::Install(std::shared_ptr<const KeyringPasswords> passwords) {
  // Without a hub the switch still handles the setting and the files, but no lookup is changed.
  if (m_hub) m_hub->SetFtpPasswords(std::move(passwords));
}

const char* KeyringSwitch::Caption() { return "資格情報をキーリングに保存"; }

void KeyringSwitch::SetImportListener(std::function<void(const KeyringImportReport&)> listener) {
  m_onImported = std::move(listener);
}

bool KeyringSwitch::Enabled() const { return LoadKeyringSettings(m_state.programFolder).enabled; }

void KeyringSwitch::Tell(const std::string& text, unsigned icon) {
  m_messages.AppMessageBox(1, 3, text, Caption(), icon | MB_OK);
}

bool KeyringSwitch::Ask(const std::string& text) {
  return m_messages.AppMessageBox(1, 3, text, Caption(), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void KeyringSwitch::StartUp() {
  if (!Enabled()) return;
  const KeyringReply reply = m_passwords->Load(*m_store, ReadFtpAuthAccounts(m_state.programFolder));
  // Nothing is installed on failure, but the setting stays on, so the next start tries the keyring
  // again.
  if (reply.status != KeyringStatus::kOk) {
    // Once per run; the lookup then has the file alone.
    Tell(NoKeyringText(reply.error), MB_ICONEXCLAMATION);
    return;
  }
  Install(m_passwords);
}

// When turning on, the result is the state reached and not a sign that the call went through:
// Apply(true) gives false if the keyring does not answer. Asking for the state already set shows
// no box and changes nothing.
bool KeyringSwitch::Apply(bool on) {
  const bool was = Enabled();
  if (on == was) return was;
  if (on) return TurnOn();
  TurnOff();
  return false;
}

bool KeyringSwitch::TurnOn() {
  const std::string folder = m_state.programFolder;
  const std::vector<FtpAuthAccount> accounts = ReadFtpAuthAccounts(folder);
  // The keyring must answer before anything changes.
  const KeyringReply probe = m_passwords->Load(*m_store, accounts);
  if (probe.status != KeyringStatus::kOk) {
    Tell(NoKeyringText(probe.error) + "\nキーリングへの保存は有効になりません。", MB_ICONEXCLAMATION);
    return false;
  }
  KeyringSettings settings = LoadKeyringSettings(folder);
  std::size_t withPassword = 0;
  // Adds 1 for each account with a password: three accounts, one of them blank, give 2. At 0 the
  // import is not offered at all.
  for (const FtpAuthAccount& a : accounts) withPassword += !a.password.empty();

  if (withPassword > 0 &&
      Ask("FTPauth.ini のパスワード " + std::to_string(withPassword) + " 件をキーリングに取り込みますか？")) {
    KeyringImportReport report = ImportFtpPasswords(folder, *m_store, m_passwords.get());
    if (!report.failed.empty()) {
      Tell("キーリングに保存できなかったアカウントがあります: " + Joined(report.failed) + "\n(" + report.error +
               ")\nそれらは FTPauth.ini のパスワードを使います。",
           MB_ICONEXCLAMATION);
    }
    const std::string backupFolder = KeyringBackupFolder();
    if (!report.stored.empty() &&
        Ask("キーリングに取り込んだ " + std::to_string(report.stored.size()) +
            " 件のパスワードを FTPauth.ini から消去しますか？ (PW=)\n元のファイルは次のフォルダに保存します:\n" +
            backupFolder)) {
      // Only the accounts the keyring really took are passed on, so one that failed keeps its
      // password in the file and can still log in.
      const BlankResult blank = BlankFtpPasswords(folder, report.stored, backupFolder);
      if (blank.ok) {
        report.blanked = blank.blanked > 0;
        report.backupPath = blank.backupPath;
        if (report.blanked) {
          // Remembered so that TurnOff knows to offer the way back; it reaches the disk only with
          // the save below.
          settings.blanked = true;
          settings.backupPath = blank.backupPath;
          Tell("FTPauth.ini のパスワードを消去しました。\n元のファイル (所有者のみ読み書き可):\n" + blank.backupPath,
               MB_ICONINFORMATION);
        }
      } else {
        Tell("FTPauth.ini のパスワードを消去できませんでした。ファイルは元のままです。\n(" + blank.error + ")",
             MB_ICONEXCLAMATION);
      }
    }
    // Called after the blanking step, so the report also says whether the file was blanked and
    // where the backup lies.
    if (m_onImported) m_onImported(report);
  }

  settings.enabled = true;
  if (!SaveKeyringSettings(folder, settings)) {
    Tell("拡張設定を保存できませんでした。\n" + ExtrasIniPath(folder), MB_ICONSTOP);
    return false;
  }
  // Only after the save has worked, so the hub never uses the keyring while the stored setting
  // says off.
  Install(m_passwords);
  return true;
}

void KeyringSwitch::TurnOff() {
  const std::string folder = m_state.programFolder;
  KeyringSettings settings = LoadKeyringSettings(folder);
  if (settings.blanked) {
    if (Ask("FTPauth.ini のパスワードをキーリングから書き戻しますか？")) {
      const RestoreResult restore = RestoreFtpPasswords(folder, *m_store);
      // The mark is cleared only when no account is missing and the file was written. Otherwise it
      // stays, as it does when the user declines, and a later switch-off offers the restore again.
      if (restore.missing.empty() && restore.written) {
        settings.blanked = false;
      } else {
        Tell("パスワードを書き戻せなかったアカウントがあります: " + Joined(restore.missing) +
                 (restore.error.empty() ? "" : "\n(" + restore.error + ")") +
                 "\nそれらの FTP ログインは失敗します。元のファイル:\n" + settings.backupPath,
             MB_ICONEXCLAMATION);
      }
    } else {
      Tell("FTPauth.ini のパスワードは空のままです。元のファイル:\n" + settings.backupPath, MB_ICONEXCLAMATION);
    }
  }
  settings.enabled = false;
  if (!SaveKeyringSettings(folder, settings)) {
    Tell("拡張設定を保存できませんでした。\n" + ExtrasIniPath(folder), MB_ICONSTOP);
    return;
  }
  // Off, the file alone serves again, as the start-up would read it now.
  Install(nullptr);
  if (m_state.ftpAccounts.Count() > 0) {
    // Tried on a spare table first: if the file can't be read, the accounts in memory stay as they
    // are. An empty live table is not filled here.
    FtpAccountTable reloaded;
    if (reloaded.Load(folder) == 0) m_state.ftpAccounts.Load(folder);
  }
}

}  // namespace vx
