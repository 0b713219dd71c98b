#pragma once
// The desktop keyring as the tool sees it: store, read and delete one secret
// under a key, each call synchronous with a bounded wait. The GUI-free code
// knows only this interface; the window layer implements it over the Secret
// Service (QtKeychain), tests with a real one or an in-memory one.
#include <string>

namespace vx {

enum class KeyringStatus {
  kOk,
  kNotFound,     // the keyring answered: no such secret
  kUnavailable,  // no Secret Service, locked, refused or no answer in time
};

struct KeyringReply {
  KeyringStatus status = KeyringStatus::kUnavailable;
  std::string secret;  // Read only
  std::string error;   // why it was unavailable (never holds a secret)
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual KeyringReply Read(const std::string& key) = 0;
  virtual KeyringReply Write(const std::string& key, const std::string& secret) = 0;
  // Deleting a secret that is not there is kOk.
  virtual KeyringReply Remove(const std::string& key) = 0;
};

// The key of one FTP account: model name and user ID as the account file
// holds them, bytes outside printable ASCII and "%" "/" written as "%XX", so
// that every pair has its own key and the key is plain text.
std::string FtpSecretKey(const std::string& model, const std::string& userId);

}  // namespace vx
