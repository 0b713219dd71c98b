#pragma once
// FTP accounts per terminal model ("Config/FTPauth.ini") and the FTP time-outs
// ("FTPTimer.ini"). Filled on the UI thread, read by the transfer workers.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/profile_file.h"

namespace vx {

// Passwords kept elsewhere than the account file (the extras' keyring). The
// lookup asks it first for the entry it found, and takes the file's password
// when it has none. Called on the workers' threads, so it answers from memory.
class FtpPasswordSource {
 public:
  virtual ~FtpPasswordSource() = default;
  // True with `password` set when it holds one for this model and user ID.
  virtual bool FindPassword(const std::string& model, const std::string& userId, std::string& password) const = 0;
};

class FtpAccountTable {
 public:
  static constexpr int kMaxAccounts = 16;
  struct Entry {
    std::string model;
    std::string userId;
    std::string password;
  };

  // Result 0 success, 1 no account, 2 "Supervisor" together with several models.
  int Load(const std::string& programFolder);
  // Result 1 found (user and password filled), 0 not found; both outputs are emptied first.
  int Find(const std::string& model, std::string& userId, std::string& password) const;
  int Count() const;
  // Null (always, unless the extras' keyring is on): the file's passwords alone.
  void SetPasswordSource(std::shared_ptr<const FtpPasswordSource> source);

 private:
  mutable std::mutex m_mutex;
  ProfileFile m_file;
  std::string m_folder;
  int m_count = 0;
  std::array<Entry, kMaxAccounts> m_entries{};
  std::shared_ptr<const FtpPasswordSource> m_source;
};

// FTP time-outs in seconds (control and data), read again at every batch.
struct FtpTimes {
  std::atomic<std::int32_t> controlSeconds{600};
  std::atomic<std::int32_t> dataSeconds{900};
};

// Reads "FTPTimer.ini" in the program folder, writes missing values back as
// their defaults (10 and 15 minutes), caps at 60 minutes, stores seconds.
void LoadFtpTimes(const std::string& programFolder, FtpTimes& times);

}  // namespace vx
