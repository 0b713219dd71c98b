/*
 * Adapts the platform FTP client to the link interface and lets another thread cancel it. A link
 * attaches its client to the abort switch when it is built and detaches it before the client is
 * destroyed; in between, an abort reaches whatever the client is doing. The abort flag is never
 * cleared, so a client attached later is cancelled at once.
 */
#include "engine/ftp_link.h"

#include "platform/ftp_client.h"

namespace vx {

void FtpAbortSwitch::Abort() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_aborted = true;
  if (m_client) m_client->Cancel();
}

bool FtpAbortSwitch::Aborted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_aborted;
}

void FtpAbortSwitch::Attach(FtpClient* client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_client = client;
  // An abort that came before this client existed is passed on here; otherwise a session starting
  // during shutdown would run on uncancelled.
  if (m_aborted && client) client->Cancel();
}

void FtpAbortSwitch::Detach(FtpClient* client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The comparison keeps a late detach from removing a different client that has been attached
  // since.
  if (m_client == client) m_client = nullptr;
}

void ApplyLinkOptions(const FtpLinkOptions& link, FtpOptions& client) {
  client.connectTimeoutMs = link.connectTimeoutMs;
  client.connectRetries = link.connectRetries;
  // 0 passes through: the client then sets no limit.
  if (link.controlTimeoutMs >= 0) client.controlTimeoutMs = link.controlTimeoutMs;
  if (link.dataTimeoutMs >= 0) client.dataTimeoutMs = link.dataTimeoutMs;
}

namespace {

class ClientFtpLink final : public FtpLink {
 public:
  explicit ClientFtpLink(FtpAbortSwitch* abortSwitch) : m_abort(abortSwitch) {
    FtpGlobalInit();
    if (m_abort) m_abort->Attach(&m_client);
  }
  ~ClientFtpLink() override {
    // Detaching takes the switch's mutex, so it waits for a Cancel in progress; after it no abort
    // can reach the client being destroyed.
    if (m_abort) m_abort->Detach(&m_client);
    m_client.Close();
  }

  bool Connect(std::uint32_t address, const std::string& user, const std::string& password, int port,
               bool passive, const FtpLinkOptions& options) override {
    FtpOptions o;
    o.address = address;
    o.port = static_cast<std::uint16_t>(port);
    o.user = user;
    o.password = password;
    o.passive = passive;
    ApplyLinkOptions(options, o);
    return m_client.Connect(o) == FtpResult::Ok;
  }
  bool Put(const std::string& localPath, const std::string& remoteName) override {
    return m_client.Upload(localPath, remoteName, FtpTransferType::Ascii) == FtpResult::Ok;
  }
  bool Get(const std::string& remoteName, const std::string& localPath) override {
    return m_client.Download(remoteName, localPath, FtpTransferType::Ascii) == FtpResult::Ok;
  }
  void Close() override { m_client.Close(); }

 private:
  FtpAbortSwitch* m_abort;
  FtpClient m_client;
};

}  // namespace

std::unique_ptr<FtpLink> MakeClientFtpLink(FtpAbortSwitch* abortSwitch) {
  return std::make_unique<ClientFtpLink>(abortSwitch);
}

}  // namespace vx
