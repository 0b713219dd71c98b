#pragma once
// FTP to a terminal through libcurl: one control connection per session, kept
// for the session's several transfers. Connect and login happen in Connect, so
// a refused connection or login is told apart from a failed transfer. A
// session logs in once: the password is sent once, and a control connection
// that is lost is not opened again. ASCII transfers carry the file's own CR LF
// lines on the wire and a downloaded file keeps them. The password is never
// written anywhere.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

enum class FtpTransferType { Ascii, Binary };

enum class FtpResult {
  Ok,
  ConnectFailed,   // no connection, or the login was refused
  TransferFailed,  // connected, but the transfer failed or stalled
  Cancelled,       // Cancel() was called while the operation ran
  LocalFileError,  // the local file could not be read or written
};

struct FtpOptions {
  std::uint32_t address = 0;  // IPv4, network order (first octet in the lowest byte)
  std::uint16_t port = 21;
  std::string user;
  std::string password;
  bool passive = true;  // PASV; false: active mode with PORT
  // The TCP connect alone: each attempt waits this long (0 or less: 300 s),
  // and a refused or timed-out attempt is tried again up to `connectRetries`
  // attempts in all.
  long connectTimeoutMs = 5000;
  int connectRetries = 3;
  // Wait for each reply on the control connection, the login's included, and
  // the longest time a data connection may go without moving a byte (whole
  // seconds, rounded up; 0 or less: no limit).
  long controlTimeoutMs = 10000;
  long dataTimeoutMs = 30000;
};

// The size that a reply opening a download announces as "(N bytes)" (150 or
// 125, as vsftpd and proftpd give it); -1 for any other reply or none given.
long long AnnouncedDownloadSize(std::string_view reply);

// Call once before any thread uses FTP; safe to call again and from several
// threads (the first call initialises libcurl).
void FtpGlobalInit();

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Connects and logs in; Ok, ConnectFailed or Cancelled.
  FtpResult Connect(const FtpOptions& options);
  // Sends a local file as `remoteName` in the login folder. The remote name is
  // one file name; it cannot reach another folder.
  FtpResult Upload(const std::string& localPath, const std::string& remoteName, FtpTransferType type);
  // Fetches `remoteName` into `localPath` (created or replaced). When the
  // server announced the size ("(N bytes)" in its 150 or 125 reply), fewer
  // bytes are a failed transfer, also when the server ends with 226. A failed
  // download leaves a partial local file behind for the caller to remove.
  FtpResult Download(const std::string& remoteName, const std::string& localPath, FtpTransferType type);
  // Ends the session (QUIT) and forgets the account.
  void Close();
  bool IsConnected() const { return m_connected; }

  // Makes a running or later Connect/Upload/Download return Cancelled within
  // about a second; callable from any thread. Close() clears it.
  void Cancel();

  // libcurl's description of the last failure (never contains the password).
  const std::string& LastError() const { return m_lastError; }

 private:
  FtpResult Transfer(const std::string& remoteName, FtpTransferType type);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
  FtpOptions m_options;
  bool m_connected = false;
  std::string m_lastError;
  std::atomic<bool> m_cancel{false};
};

}  // namespace vx
