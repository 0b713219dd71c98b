#pragma once
// The FTP connection of one worker session as the session sees it. The
// production link runs the platform FTP client; the session's own tests give it
// a scripted one.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vx {

class FtpClient;

struct FtpLinkOptions {
  int connectTimeoutMs = 5000;
  int connectRetries = 3;
  // Milliseconds; 0: no limit (an FTP time of 0 minutes); negative: keep the
  // client's default.
  int controlTimeoutMs = -1;
  int dataTimeoutMs = -1;
};

class FtpLink {
 public:
  virtual ~FtpLink() = default;
  // Connects and logs in; false when the connection or the login failed.
  virtual bool Connect(std::uint32_t address, const std::string& user, const std::string& password, int port,
                       bool passive, const FtpLinkOptions& options) = 0;
  // ASCII transfers of whole files; false when the transfer failed.
  virtual bool Put(const std::string& localPath, const std::string& remoteName) = 0;
  virtual bool Get(const std::string& remoteName, const std::string& localPath) = 0;
  virtual void Close() = 0;
};

// Ends a worker's running FTP operation from another thread (the manager at
// shutdown), so that a stalled transfer cannot hold the worker for the whole
// data time-out. Once aborted, every later operation fails at once.
class FtpAbortSwitch {
 public:
  void Abort();
  bool Aborted() const;
  // The client of the running session registers itself while it exists.
  void Attach(FtpClient* client);
  void Detach(FtpClient* client);

 private:
  mutable std::mutex m_mutex;
  FtpClient* m_client = nullptr;
  bool m_aborted = false;
};

using FtpLinkFactory = std::function<std::unique_ptr<FtpLink>(FtpAbortSwitch* abortSwitch)>;

struct FtpOptions;
// The client options a link's options give (address and account aside).
void ApplyLinkOptions(const FtpLinkOptions& link, FtpOptions& client);

// The link over the platform FTP client (ASCII transfers).
std::unique_ptr<FtpLink> MakeClientFtpLink(FtpAbortSwitch* abortSwitch);

}  // namespace vx
