#pragma once
// The desktop keyring through QtKeychain (the Secret Service on this desktop,
// through libsecret). Each call runs one job and waits for it in a local
// event loop, at most `timeoutMs`: a locked keyring's prompt or a bus that
// does not answer ends as kUnavailable. Use it on the UI thread only (the
// jobs' callbacks come through its event loop); the engine's threads never
// call it, they read the passwords it gave from memory.
#include <string>

#include "platform/keyring.h"

namespace vx {

class QtSecretStore final : public SecretStore {
 public:
  explicit QtSecretStore(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}
  KeyringReply Read(const std::string& key) override;
  KeyringReply Write(const std::string& key, const std::string& secret) override;
  KeyringReply Remove(const std::string& key) override;

  // The keyring's service name: every secret of the tool is filed under it.
  static const char* Service();

 private:
  int m_timeoutMs;
};

}  // namespace vx
