#pragma once
// FTP accounts per terminal model ("Config/FTPauth.ini") and the FTP time-outs
// ("FTPTimer.ini"). Filled on the UI thread, read by the transfer workers.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/profile_file.h"

namespace vx {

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
  // `accountModel`, when given, gets the model of the account found.
  int Find(const std::string& model, std::string& userId, std::string& password,
           std::string* accountModel = nullptr) const;
  int Count() const;

 private:
  mutable std::mutex m_mutex;
  ProfileFile m_file;
  std::string m_folder;
  int m_count = 0;
  std::array<Entry, kMaxAccounts> m_entries{};
};

class OperationObserver;
// The lookup the workers use: the table's account, with the password that the
// observer keeps for it, if any, instead of the file's.
int FindFtpAccount(const FtpAccountTable& table, const OperationObserver* observer, const std::string& model,
                   std::string& userId, std::string& password);

// FTP time-outs in seconds (control and data), read again at every batch.
struct FtpTimes {
  std::atomic<std::int32_t> controlSeconds{600};
  std::atomic<std::int32_t> dataSeconds{900};
};

// Reads "FTPTimer.ini" in the program folder, writes missing values back as
// their defaults (10 and 15 minutes), caps at 60 minutes, stores seconds.
void LoadFtpTimes(const std::string& programFolder, FtpTimes& times);

}  // namespace vx
