/*
 * Builds a throwaway register whose rows depend on nothing but their number, so a benchmark can
 * work out the ID, address and MAC address of row i again without reading the database. The
 * constructor fills the file through a connection of its own and closes it before the register
 * object exists. Db() then starts that object on first use and hands out the same one until
 * CloseDb() drops it. The folder lives exactly as long as the BenchRegister.
 */
#pragma once
// Registers of a chosen size in a temporary program folder, for the register
// benchmarks. Rows look like a real fleet: ascending terminal IDs, addresses
// spread over 10.x.y.z, MAC addresses, a few vendors and versions.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app_state.h"
#include "app/message_service.h"
#include "db/db_connection.h"
#include "db/register_schema.h"
#include "db/term_id.h"
#include "db/terminal_database.h"
#include "platform/file_util.h"

namespace vx::bench {

// Answers every message box at once with IDOK and puts its text on the error output, so a run
// without a user does not stop at a dialog.
class QuietMessages : public MessageService {
 public:
  int AppMessageBox(int, int, const std::string& text, const std::string& caption, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
};

// The first octet sits in the lowest byte. Row 70000 is 0x11170, which gives 10.1.17.112.
// Addresses stay distinct up to 2^24 rows.
inline std::uint32_t FleetIp(long i) {
  return 10u | static_cast<std::uint32_t>((i >> 16) & 255) << 8 | static_cast<std::uint32_t>((i >> 8) & 255) << 16 |
         static_cast<std::uint32_t>(i & 255) << 24;
}

// The last four bytes are the row number in hex, so row 70000 ends in 00:01:11:70. A filter on the
// last digit therefore picks every sixteenth row.
inline std::string FleetMac(long i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "00:1A:%02X:%02X:%02X:%02X", static_cast<int>((i >> 24) & 255),
                static_cast<int>((i >> 16) & 255), static_cast<int>((i >> 8) & 255), static_cast<int>(i & 255));
  return buf;
}

// Eight digits for any row below 90,000,000, so the IDs sort the same way as text and as numbers.
inline std::string FleetId(long i) { return std::to_string(10000000 + i); }

// A program folder below /tmp holding a register of `rows` terminals; removed
// with the object.
class BenchRegister {
 public:
  explicit BenchRegister(long rows) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vextor-bench-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    m_folder = std::string(tmpl) + "/";
    std::filesystem::create_directories(m_folder + "Log");
    std::string error;
    if (!CreateRegisterFile(m_folder + kDatabaseFileName, error)) throw std::runtime_error(error);
    DbConnection db;
    if (!db.OpenExisting(m_folder + kDatabaseFileName, error)) throw std::runtime_error(error);
    // One transaction around all inserts; without it SQLite would commit each row by itself.
    DbTransaction t(db);
    Statement st = db.Prepare(
        "INSERT INTO TermInfo (TermID,IPAddr,Vendor,MachineName,MachineType,VerBoot,VerApli,VerInfo1,VerInfo2,"
        "VerInfo3,TermTypeInfo1,TermTypeInfo2,UserInfo1,UserInfo2,Regist,EntryDate,TermIDAlert,IPAddrAlert,"
        "TermEntryType,ResultKind,ResultCode,ResultDate) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,0,1,?,?,?)");
    for (long i = 0; i < rows; ++i) {
      st.Bind(1, std::string_view(PadTermId(FleetId(i))));
      st.Bind(2, std::string_view(IpText(FleetIp(i))));
      st.Bind(3, std::string_view("VENDOR-" + std::to_string(i % 3)));
      st.Bind(4, std::string_view("SIP-" + std::to_string(100 * (i % 5))));
      st.Bind(5, std::string_view("DESK"));
      st.Bind(6, std::string_view("1.0." + std::to_string(i % 7)));
      st.Bind(7, std::string_view("2.1." + std::to_string(i % 11)));
      st.Bind(8, std::string_view("V1"));
      st.Bind(9, std::string_view("V2"));
      st.Bind(10, std::string_view("V3"));
      st.Bind(11, std::string_view("TYPE-A"));
      st.Bind(12, std::string_view("TYPE-B"));
      st.Bind(13, std::string_view(FleetMac(i)));
      st.Bind(14, std::string_view("user " + std::to_string(i)));
      st.Bind(15, std::int64_t{i % 3});
      // 7919 shares no factor with 100000, so the first 100,000 rows get distinct dates scattered
      // over about 1,031 days. Row 1 gets 45000 + 7919 / 97, about 45081.6. Sorting by date thus
      // differs from the order of insertion.
      st.Bind(16, 45000.0 + static_cast<double>((i * 7919) % 100000) / 97.0);
      st.Bind(17, std::int64_t{i % 20});
      st.Bind(18, std::int64_t{i % 4 == 0 ? 3 : 0});
      st.Bind(19, 45100.0 + static_cast<double>((i * 104729) % 100000) / 89.0);
      st.Step();
      st.Reset();
    }
    // Lets go of the insert statement before the connection is closed, since SQLite does not fully
    // close a connection that still has statements.
    st = Statement();
    t.Commit();
    db.Close();
    m_state = std::make_unique<AppState>(m_folder);
  }
  ~BenchRegister() {
    // The database object goes first, so that it no longer works in the folder being deleted. The
    // error_code form keeps a failed removal from throwing out of the destructor.
    m_db.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  // The register object, started (compacted and opened) on first use.
  TerminalDatabase& Db() {
    if (!m_db) {
      m_db = std::make_unique<TerminalDatabase>(*m_state, m_messages);
      if (m_db->StartUp() != 1) throw std::runtime_error("start-up failed");
    }
    return *m_db;
  }
  // The next Db() call runs the whole start-up again. A benchmark that opens the file itself calls
  // this first.
  void CloseDb() { m_db.reset(); }
  AppState& State() { return *m_state; }
  MessageService& Messages() { return m_messages; }
  const std::string& Folder() const { return m_folder; }
  std::string Path() const { return m_folder + kDatabaseFileName; }

 private:
  std::string m_folder;
  QuietMessages m_messages;
  std::unique_ptr<AppState> m_state;
  // Declared after the messages and the state it is built on, so it is also destroyed before them.
  std::unique_ptr<TerminalDatabase> m_db;
};

}  // namespace vx::bench
