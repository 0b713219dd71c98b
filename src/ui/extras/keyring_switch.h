#pragma once
// 「資格情報をキーリングに保存」 on the window side: at start, with the switch on,
// the keyring's FTP passwords are read once into memory and handed to the
// account lookup (no keyring: one message, and the file's passwords serve);
// the settings dialog's checkbox runs the import, the blanking and the
// write-back with their questions. Lives on the UI thread.
#include <functional>
#include <memory>
#include <string>

#include "extras/keyring_ftp.h"

namespace vx {

struct AppState;
class ExtrasHub;
class MessageService;

class KeyringSwitch {
 public:
  // `store` null: the desktop keyring (QtKeychain). The passwords go to the
  // hub, which the account lookup asks before the file; `hub` null: nowhere.
  KeyringSwitch(AppState& state, MessageService& messages, ExtrasHub* hub,
                std::unique_ptr<SecretStore> store = nullptr);
  ~KeyringSwitch();

  // At start: with [Keyring] Enabled, the keyring's passwords go to the lookup.
  void StartUp();
  bool Enabled() const;
  // The checkbox changed to `on` and the dialog's OK was pressed; returns the
  // switch's state afterwards (on fails when no keyring answers).
  bool Apply(bool on);

  // The one place where an import completes: called once per import, after
  // the question of blanking was answered (the audit trail hooks here).
  void SetImportListener(std::function<void(const KeyringImportReport&)> listener);

  static const char* Caption();

 private:
  bool TurnOn();
  void TurnOff();
  void Tell(const std::string& text, unsigned icon);
  bool Ask(const std::string& text);
  void Install(std::shared_ptr<const KeyringPasswords> passwords);

  AppState& m_state;
  MessageService& m_messages;
  ExtrasHub* m_hub;
  std::unique_ptr<SecretStore> m_store;
  std::shared_ptr<KeyringPasswords> m_passwords;
  std::function<void(const KeyringImportReport&)> m_onImported;
};

}  // namespace vx
