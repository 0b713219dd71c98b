#include "platform/ftp_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace vx {
namespace {

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void Append(const char* line) { list = curl_slist_append(list, line); }
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* stream) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(stream));
}

// A download's local file and the bytes that reached it.
struct DownloadSink {
  std::FILE* file = nullptr;
  curl_off_t received = 0;
};

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* stream) {
  auto* sink = static_cast<DownloadSink*>(stream);
  const std::size_t written = std::fwrite(data, size, count, sink->file);
  sink->received += static_cast<curl_off_t>(written * size);
  return written;
}

int CheckCancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

long WholeSeconds(long milliseconds) { return (milliseconds + 999) / 1000; }

// The longest reply wait libcurl takes, in seconds (it counts in int milliseconds).
constexpr long kNoLimitSeconds = INT_MAX / 1000;

// A name on the terminal is one plain file name in the login folder.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string HostText(std::uint32_t address) {
  unsigned char o[4];
  std::memcpy(o, &address, 4);
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
         std::to_string(o[3]);
}

}  // namespace

long long AnnouncedDownloadSize(std::string_view reply) {
  if (reply.size() < 4 || (reply.substr(0, 3) != "150" && reply.substr(0, 3) != "125")) return -1;
  for (std::size_t at = reply.find(" bytes"); at != std::string_view::npos; at = reply.find(" bytes", at + 1)) {
    std::size_t begin = at;
    while (begin > 0 && reply[begin - 1] >= '0' && reply[begin - 1] <= '9') --begin;
    if (begin == at || begin == 0 || reply[begin - 1] != '(' || at - begin > 18) continue;
    long long size = 0;
    for (std::size_t i = begin; i < at; ++i) size = size * 10 + (reply[i] - '0');
    return size;
  }
  return -1;
}

void FtpGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Each operation is driven through a multi handle of the session's own, not
// curl_easy_perform: libcurl 7.88 may leave a passive data connection unstarted
// when the server's 227 reply is already in when it reads it, and
// curl_easy_perform then sleeps its full one-second poll before connecting.
// Our loop wakes within a few milliseconds while nothing moves (doubling up to
// kMaxIdleWaitMs), so that stall costs at most that. The control connection
// stays in the multi handle's connection cache between operations.
constexpr int kMaxIdleWaitMs = 64;

struct FtpClient::Impl {
  CURLM* multi = nullptr;
  CURL* curl = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string baseUrl;
  // The control connection: opened by us, handed to libcurl once for the login.
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  curl_socket_t readyFd = CURL_SOCKET_BAD;
  curl_socket_t handedFd = CURL_SOCKET_BAD;
  bool reopenRefused = false;
  // The size the running download's opening reply announced, or -1.
  curl_off_t announced = -1;

  ~Impl() {
    // The cached control connection is closed with QUIT by the multi handle.
    if (multi) curl_multi_cleanup(multi);
    if (curl) curl_easy_cleanup(curl);
    if (readyFd != CURL_SOCKET_BAD) ::close(readyFd);
  }

  bool IsControlAddress(const curl_sockaddr* a) const {
    if (a->family != AF_INET || a->addrlen < sizeof(sockaddr_in)) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
    return in->sin_addr.s_addr == address && in->sin_port == htons(port);
  }

  // libcurl opens the control connection through here: it gets the socket we
  // connected, once. A later reopening (libcurl's answer to a lost connection)
  // is refused, so a session never sends its password a second time. Data
  // connections get a plain socket.
  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* a) {
    auto* impl = static_cast<Impl*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN && impl->IsControlAddress(a)) {
      if (impl->readyFd == CURL_SOCKET_BAD) {
        impl->reopenRefused = true;
        return CURL_SOCKET_BAD;
      }
      impl->handedFd = impl->readyFd;
      impl->readyFd = CURL_SOCKET_BAD;
      return impl->handedFd;
    }
    return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  }
  static int SocketOptions(void* self, curl_socket_t fd, curlsocktype) {
    auto* impl = static_cast<Impl*>(self);
    if (fd != CURL_SOCKET_BAD && fd == impl->handedFd) {
      impl->handedFd = CURL_SOCKET_BAD;
      return CURL_SOCKOPT_ALREADY_CONNECTED;
    }
    return CURL_SOCKOPT_OK;
  }
  // Every reply line of the control connection passes here.
  static std::size_t OnReply(char* line, std::size_t size, std::size_t count, void* self) {
    const std::size_t length = size * count;
    const curl_off_t announced = AnnouncedDownloadSize(std::string_view(line, length));
    if (announced >= 0) static_cast<Impl*>(self)->announced = announced;
    return length;
  }

  // Opens the TCP connection. Each attempt waits at most `timeoutMs`; a
  // refused or timed-out attempt is tried again, up to `attempts` in all.
  // Ok, Cancelled or ConnectFailed with the reason in `reason`.
  FtpResult ConnectControl(long timeoutMs, int attempts, const std::atomic<bool>& cancel, std::string& reason) {
    using Clock = std::chrono::steady_clock;
    // No limit given: libcurl's own connect limit.
    const auto limit = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 300000);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) {
        reason = std::string("cannot create a socket: ") + std::strerror(errno);
        return FtpResult::ConnectFailed;
      }
      int error = 0;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) error = errno;
      if (error == EINPROGRESS) {
        error = ETIMEDOUT;
        const auto end = Clock::now() + limit;
        while (!cancel.load()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
          if (left <= 0) break;
          pollfd p{fd, POLLOUT, 0};
          // Short slices, so that a cancel is seen soon.
          const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
          if (ready < 0 && errno != EINTR) {
            error = errno;
            break;
          }
          if (ready > 0) {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            break;
          }
        }
      }
      if (cancel.load()) {
        ::close(fd);
        reason = "cancelled";
        return FtpResult::Cancelled;
      }
      if (error == 0) {
        readyFd = fd;
        return FtpResult::Ok;
      }
      ::close(fd);
      reason = "cannot connect to " + HostText(address) + " port " + std::to_string(port) + ": " +
               (error == ETIMEDOUT ? "no answer within " + std::to_string(limit.count()) + " ms"
                                   : std::string(std::strerror(error)));
    }
    return FtpResult::ConnectFailed;
  }

  // Runs the easy handle's operation to its end; a cancel is seen at once.
  CURLcode Perform(const std::atomic<bool>& cancel) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    int idleWaitMs = 1;
    while (!done) {
      if (cancel.load()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      long timerMs = -1;
      curl_multi_timeout(multi, &timerMs);
      const int waitMs = timerMs >= 0 ? static_cast<int>(std::min<long>(timerMs, idleWaitMs)) : idleWaitMs;
      int events = 0;
      if (curl_multi_poll(multi, nullptr, 0, waitMs, &events) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      idleWaitMs = events > 0 ? 1 : std::min(idleWaitMs * 2, kMaxIdleWaitMs);
    }
    curl_multi_remove_handle(multi, curl);
    return result;
  }
};

FtpClient::FtpClient() { FtpGlobalInit(); }

FtpClient::~FtpClient() { Close(); }

void FtpClient::Cancel() { m_cancel.store(true); }

void FtpClient::Close() {
  m_impl.reset();
  m_connected = false;
  m_cancel.store(false);
  m_options.password.assign(m_options.password.size(), '\0');
  m_options = FtpOptions{};
}

FtpResult FtpClient::Connect(const FtpOptions& options) {
  // A cancel that came before the session began still holds.
  const bool cancelled = m_cancel.load();
  Close();
  if (cancelled) m_cancel.store(true);
  m_options = options;
  m_lastError.clear();
  if (cancelled) {
    m_lastError = "cancelled";
    return FtpResult::Cancelled;
  }

  m_impl = std::make_unique<Impl>();
  m_impl->multi = curl_multi_init();
  CURL* c = m_impl->curl = curl_easy_init();
  if (!c || !m_impl->multi) {
    m_lastError = "libcurl could not create a handle";
    return FtpResult::ConnectFailed;
  }
  m_impl->baseUrl = "ftp://" + HostText(options.address) + ":" + std::to_string(options.port) + "/";

  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_impl->errorText);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  // The account goes in its own options, never into the URL or an error text.
  curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
  // The TCP connect is ours (ConnectControl); libcurl's connect phase is then
  // the login alone, whose every reply gets the control time-out below. The
  // connect time-out is set back after the login, for the data connections.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kNoLimitSeconds * 1000L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, Impl::OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, m_impl.get());
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, Impl::SocketOptions);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, m_impl.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Impl::OnReply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, m_impl.get());
  // No limit is the longest wait libcurl accepts (about 24 days): left unset,
  // libcurl would apply its own reply and accept waits.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   options.controlTimeoutMs > 0 ? WholeSeconds(options.controlTimeoutMs) : kNoLimitSeconds);
  if (options.dataTimeoutMs > 0) {
    // A data connection that moves less than a byte per second for this long has stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, WholeSeconds(options.dataTimeoutMs));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, options.dataTimeoutMs);
  } else {
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, kNoLimitSeconds * 1000L);
  }
  if (options.passive) {
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);  // PASV, as the terminals expect
  } else {
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);  // PORT
  }
  // Transfers are byte-exact; the server is told the type itself (see Transfer).
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancel);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_cancel);

  // Connect and log in only: no body of the login folder is fetched.
  curl_easy_setopt(c, CURLOPT_URL, m_impl->baseUrl.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // Only the TCP connect is tried again; the login runs once, so a slow or
  // refused login never sends the password twice.
  m_impl->address = options.address;
  m_impl->port = options.port;
  const FtpResult reached = m_impl->ConnectControl(
      options.connectTimeoutMs, options.connectRetries > 0 ? options.connectRetries : 1, m_cancel, m_lastError);
  if (reached != FtpResult::Ok) {
    m_impl.reset();
    return reached;
  }
  m_impl->errorText[0] = '\0';
  const CURLcode code = m_impl->Perform(m_cancel);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs > 0 ? options.connectTimeoutMs : 0L);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    m_lastError = "cancelled";
    m_impl.reset();
    return FtpResult::Cancelled;
  }
  if (code != CURLE_OK) {
    m_lastError = m_impl->errorText[0] ? m_impl->errorText : curl_easy_strerror(code);
    m_impl.reset();
    return FtpResult::ConnectFailed;
  }
  m_connected = true;
  return FtpResult::Ok;
}

FtpResult FtpClient::Upload(const std::string& localPath, const std::string& remoteName, FtpTransferType type) {
  File file(std::fopen(localPath.c_str(), "rb"));
  if (!file) {
    m_lastError = "cannot open the local file " + localPath;
    return FtpResult::LocalFileError;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    m_lastError = "cannot read the local file " + localPath;
    return FtpResult::LocalFileError;
  }
  const long size = std::ftell(file.get());
  std::rewind(file.get());
  if (size < 0) {
    m_lastError = "cannot read the local file " + localPath;
    return FtpResult::LocalFileError;
  }
  if (!m_connected || !m_impl) {
    m_lastError = "not connected";
    return FtpResult::TransferFailed;
  }
  CURL* c = m_impl->curl;
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(c, CURLOPT_READDATA, file.get());
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  FtpResult result = Transfer(remoteName, type);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
  if (result == FtpResult::Ok && std::ferror(file.get())) {
    m_lastError = "cannot read the local file " + localPath;
    result = FtpResult::LocalFileError;
  }
  return result;
}

FtpResult FtpClient::Download(const std::string& remoteName, const std::string& localPath, FtpTransferType type) {
  if (!m_connected || !m_impl) {
    m_lastError = "not connected";
    return FtpResult::TransferFailed;
  }
  File file(std::fopen(localPath.c_str(), "wb"));
  if (!file) {
    m_lastError = "cannot create the local file " + localPath;
    return FtpResult::LocalFileError;
  }
  CURL* c = m_impl->curl;
  DownloadSink sink{file.get()};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  FtpResult result = Transfer(remoteName, type);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  if (std::fflush(file.get()) != 0 && result == FtpResult::Ok) {
    m_lastError = "cannot write the local file " + localPath;
    result = FtpResult::LocalFileError;
  }
  // A server may end a download cut short with its ordinary 226; the size it
  // announced tells. More bytes than announced are fine: a server that
  // translates line ends in ASCII type sends more than it stores.
  if (result == FtpResult::Ok && m_impl && m_impl->announced >= 0 && sink.received < m_impl->announced) {
    m_lastError = "only " + std::to_string(sink.received) + " of the " + std::to_string(m_impl->announced) +
                  " bytes announced arrived";
    result = FtpResult::TransferFailed;
  }
  return result;
}

FtpResult FtpClient::Transfer(const std::string& remoteName, FtpTransferType type) {
  m_lastError.clear();
  if (m_cancel.load()) {
    m_lastError = "cancelled";
    return FtpResult::Cancelled;
  }
  if (!IsPlainName(remoteName)) {
    m_lastError = "not a plain file name: " + remoteName;
    return FtpResult::TransferFailed;
  }
  CURL* c = m_impl->curl;
  char* escaped = curl_easy_escape(c, remoteName.c_str(), static_cast<int>(remoteName.size()));
  if (!escaped) {
    m_lastError = "cannot form the file address";
    return FtpResult::TransferFailed;
  }
  const std::string url = m_impl->baseUrl + escaped;
  curl_free(escaped);

  // libcurl's own text mode rewrites line ends (LF to CR LF going out, CR LF
  // and lone CR to LF coming in). The data is therefore moved unchanged while
  // the server is told the type right before the transfer, so the terminal
  // gets and gives the file's own CR LF lines in ASCII type.
  CurlList typeCommand;
  typeCommand.Append(type == FtpTransferType::Ascii ? "TYPE A" : "TYPE I");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PREQUOTE, typeCommand.list);
  m_impl->errorText[0] = '\0';
  m_impl->announced = -1;
  const CURLcode code = m_impl->Perform(m_cancel);
  curl_easy_setopt(c, CURLOPT_PREQUOTE, nullptr);
  if (code == CURLE_OK) return FtpResult::Ok;
  if (m_impl->reopenRefused) {
    // The control connection is gone; the session does not log in again.
    m_connected = false;
    m_lastError = "the control connection was lost";
    return FtpResult::TransferFailed;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    m_lastError = "cancelled";
    return FtpResult::Cancelled;
  }
  if (code == CURLE_WRITE_ERROR || code == CURLE_READ_ERROR) {
    m_lastError = m_impl->errorText[0] ? m_impl->errorText : curl_easy_strerror(code);
    return FtpResult::LocalFileError;
  }
  m_lastError = m_impl->errorText[0] ? m_impl->errorText : curl_easy_strerror(code);
  return FtpResult::TransferFailed;
}

}  // namespace vx
