#include "app/ftp_account.h"

#include <cstdio>

#include "app/operation_observer.h"
#include "platform/file_util.h"
#include "platform/program_folder.h"

namespace vx {
namespace {

constexpr const char* kSupervisor = "Supervisor";

// One FTP time-out in minutes: a missing value is written back as its default,
// anything above 60 (a negative number too, read unsigned) becomes 60.
std::int32_t ReadMinutes(const std::string& path, const char* key, int def) {
  long minutes = profile::ReadInt(path, "FTPTimerSettings", key, -1);
  if (minutes == -1) {
    minutes = def;
    char text[16];
    std::snprintf(text, sizeof text, "%d", def);
    profile::WriteValue(path, "FTPTimerSettings", key, std::string_view(text));
  }
  if (static_cast<std::uint32_t>(minutes) > 60u) minutes = 60;
  return static_cast<std::int32_t>(minutes);
}

}  // namespace

int FtpAccountTable::Load(const std::string& programFolder) {
  std::lock_guard lock(m_mutex);
  m_entries.fill(Entry{});
  m_count = 0;
  m_folder = programFolder;
  m_file.SetPath(ProgramPath(m_folder, "Config\\FTPauth.ini"));

  long count = m_file.GetInt("System", "Count", 0);
  // A negative count (also "0xFFFFFFFF") names no section at all.
  if (count <= 0) return 1;
  if (count > kMaxAccounts) count = kMaxAccounts;

  int result = 0;
  for (int i = 1; i <= count; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "ModelSet%d", i);
    Entry& entry = m_entries[static_cast<std::size_t>(i - 1)];
    entry.model = m_file.GetString(section, "MODEL", "");
    entry.userId = m_file.GetString(section, "ID", "");
    entry.password = m_file.GetString(section, "PW", "");
    if (count > 1 && entry.model == kSupervisor) {
      result = 2;
      break;
    }
  }
  if (result == 0) {
    m_count = static_cast<int>(count);
  } else {
    m_entries.fill(Entry{});  // the start ends; leave no half-loaded table behind
  }

  // The file holds passwords: read-only, and readable by its owner only.
  m_file.SetReadOnly(1);
  m_file.SetHidden(1);
  RestrictToOwner(m_file.Path());
  return result;
}

int FtpAccountTable::Find(const std::string& model, std::string& userId, std::string& password,
                          std::string* accountModel) const {
  userId.clear();
  password.clear();
  std::lock_guard lock(m_mutex);
  const Entry* found = nullptr;
  if (m_count == 1 && m_entries[0].model == kSupervisor) {
    found = &m_entries[0];
  } else {
    for (int i = 0; i < m_count; ++i) {
      const Entry& entry = m_entries[static_cast<std::size_t>(i)];
      // A section without MODEL is no account for a terminal without a model name.
      if (!entry.model.empty() && entry.model == model) {
        found = &entry;
        break;
      }
    }
  }
  if (!found) return 0;
  userId = found->userId;
  password = found->password;
  if (accountModel) *accountModel = found->model;
  return 1;
}

int FindFtpAccount(const FtpAccountTable& table, const OperationObserver* observer, const std::string& model,
                   std::string& userId, std::string& password) {
  std::string accountModel;
  if (table.Find(model, userId, password, &accountModel) != 1) return 0;
  std::string kept;
  if (observer && observer->FindFtpPassword(accountModel, userId, kept)) password = std::move(kept);
  return 1;
}

int FtpAccountTable::Count() const {
  std::lock_guard lock(m_mutex);
  return m_count;
}

void LoadFtpTimes(const std::string& programFolder, FtpTimes& times) {
  const std::string path = ProgramPath(programFolder, "FTPTimer.ini");
  times.controlSeconds.store(ReadMinutes(path, "ControlRecvTime", 10) * 60);
  times.dataSeconds.store(ReadMinutes(path, "DataRecvTime", 15) * 60);
}

}  // namespace vx
