#pragma once
// A keyring in memory for tests of what lies around the keyring: it holds
// secrets by key, or answers every call as unavailable, or refuses writes
// after a number of them.
#include <map>
#include <string>

#include "platform/keyring.h"

namespace vx::test {

class MemorySecretStore : public SecretStore {
 public:
  bool available = true;
  int writesLeft = -1;  // negative: no limit
  std::map<std::string, std::string> secrets;

  KeyringReply Read(const std::string& key) override {
    if (!available) return Unavailable();
    const auto it = secrets.find(key);
    if (it == secrets.end()) return Reply(KeyringStatus::kNotFound);
    KeyringReply r = Reply(KeyringStatus::kOk);
    r.secret = it->second;
    return r;
  }
  KeyringReply Write(const std::string& key, const std::string& secret) override {
    if (!available || writesLeft == 0) return Unavailable();
    if (writesLeft > 0) --writesLeft;
    secrets[key] = secret;
    return Reply(KeyringStatus::kOk);
  }
  KeyringReply Remove(const std::string& key) override {
    if (!available) return Unavailable();
    secrets.erase(key);
    return Reply(KeyringStatus::kOk);
  }

 private:
  static KeyringReply Reply(KeyringStatus status) {
    KeyringReply r;
    r.status = status;
    return r;
  }
  static KeyringReply Unavailable() {
    KeyringReply r;
    r.error = "no keyring in this test";
    return r;
  }
};

}  // namespace vx::test
