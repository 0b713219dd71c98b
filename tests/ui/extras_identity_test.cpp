// The extras switched on change nothing that the tool is specified to do: one
// scripted scenario (reports, the information query, an application write
// with restart to phones that come back right, keep the old version, come
// back with another or never come back, a setting-file write, a restart, a
// setting edit with the editor answered by script, the edited file asked for
// by its phone) runs
// against simulated terminals through the real list view, register and
// engine, once without the extras and once with the hub as the observer, as
// the program sets it when the switch is on. Both runs must leave the same
// datagrams at the terminals, the same FTP traffic, the same register rows,
// the same log lines and the same files; the extras may add only their own.
// Loopback blocks 127.0.61.* (off) and 127.0.62.* (on).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "app/codes.h"
#include "db/db_connection.h"
#include "engine_fixture.h"
#include "extras/drift.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "port_edit_script.h"
#include "support/termsim_process.h"
#include "ui/common/command_ids.h"
#include "ui/common/progress_dialog.h"
#include "ui/editor/setting_file_commands.h"
#include "ui_test_util.h"
#include "view_fixture.h"
#include "support/program_file.h"

namespace vx {
namespace {

using test::WaitFor;

// What one run leaves behind, with times, ports and the run's own address
// block taken out.
struct Observed {
  std::map<std::string, std::vector<std::string>> datagrams;  // per terminal, in arrival order
  std::map<std::string, std::vector<std::string>> ftp;        // per terminal, in arrival order
  std::vector<std::string> registerRows;
  std::map<std::string, std::vector<std::string>> logLines;  // per terminal ID (or "" for none), in order
  std::map<std::string, std::string> files;                  // relative path -> bytes (or a mark)
};

const char* const kIds[] = {"X11", "X12", "X13", "X14", "X15"};
const char* const kBehaviours[] = {"fw_ok:2", "fw_ok:2", "fw_keep_old", "fw_brick", "fw_other:A7.77"};
constexpr int kBrick = 3;


class ScenarioRun : public test::ViewFixture {
 public:
  ScenarioRun(int block, bool extrasOn, std::uint16_t port) : m_block(block), m_port(port) {
    if (extrasOn) {
      // As `Vextor --extras on` leaves the folder and VextorApp::Start reads it.
      std::string report;
      EXPECT_EQ(SetExtrasSwitch(folder.Path(), "on", report), 0) << report;
      EXPECT_TRUE(LoadExtrasSettings(folder.Path()).enabled);
      std::string error;
      m_hub = ExtrasHub::Start(folder.Path(), error);
      EXPECT_NE(m_hub, nullptr) << error;
      state->observer = m_hub.get();
    }
  }
  ~ScenarioRun() override {
    // The list and its engine threads go first, then the extras, the simulator last.
    tester.reset();
    frame.reset();
    state->observer = nullptr;
    m_hub.reset();
    simulator.reset();
  }
  void TestBody() override {}
  const std::string& Folder() const { return folder.Path(); }

  std::string Ip(int i) const { return "127.0." + std::to_string(m_block) + "." + std::to_string(11 + i); }

  void Play(Observed& out) {
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = 5;
    Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(m_port) + ", FTPMode=1");
    std::vector<test::SimTerminal> fleet;
    for (int i = 0; i < 5; ++i) {
      test::SimTerminal t;
      t.ip = Ip(i);
      t.id = kIds[i];
      t.mac = "00:61:00:00:00:1" + std::to_string(i);
      t.firmware = kBehaviours[i];
      t.fwDelaySeconds = 2;  // the reports after the restart come after the batch's results are stored
      t.files = {{"vex_sys.ini", "[SIP]\r\nSipAddress=2002\r\n"}};
      fleet.push_back(t);
      folder.WriteFile(std::string("Data/Sys/vex_sys") + kIds[i] + ".ini", "Version=1\r\n\r\n[SIP]\r\nPort=5060\r\n");
    }
    folder.WriteFile("Apli/app_v2.s", test::ProgramFile("A2.01"));
    const std::string toolIp = "127.0." + std::to_string(m_block) + ".1";
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, m_port, fleet));
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, m_port, live));
    auto* maintenance = new MaintenanceCommands(*view, &files);  // owned by the view
    auto* edits = new SettingFileCommands(*view, *maintenance, &files);
    edits->Install();
    edits->SetWindowFactory([] { return std::make_unique<test::PortEditScript>(false); });
    folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISP><section key=\"Version\" name=\"版数\">"
                     "<data><key>Version</key><name>版数</name><inputtype>7</inputtype><inputrule>0</inputrule>"
                     "</data></section><section key=\"SIP\" name=\"SIP設定\"><data><key>Port</key><name>ポート</name>"
                     "<inputtype>2</inputtype><inputrule>0</inputrule></data></section></DISP>\n");
    view->OnInitialUpdate();

    // The terminals report, one after another, so that their rows are numbered alike.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(simulator->SendReport(Ip(i), 1));
      ASSERT_TRUE(WaitFor([&] { return view->Model().rowCount() == i + 1; }, 20000)) << kIds[i];
    }
    ASSERT_TRUE(WaitAcks({1, 1, 1, 1, 1}));

    // The information query.
    view->selectAll();
    ASSERT_TRUE(RunToEnd(ID_GET_TERMINAL_INFO));
    ASSERT_TRUE(WaitFor([&] {
      for (const char* id : kIds)
        if (test::StoredResult(*view, id) != std::make_pair(1, 0)) return false;
      return true;
    }, 20000));
    ASSERT_TRUE(WaitAcks({2, 2, 2, 2, 2}));

    // The application write with restart; every phone but the brick comes back.
    files.Answer(folder / "Apli/app_v2.s");
    view->selectAll();
    ASSERT_TRUE(RunToEnd(ID_WRITE_APP));
    ASSERT_TRUE(WaitAcks({3, 3, 3, 2, 3}));
    ASSERT_TRUE(WaitReportsMerged());

    // A setting-file write, then a restart (the returning phones report again).
    view->selectAll();
    ASSERT_TRUE(RunToEnd(ID_WRITE_SYS));
    // The restart goes to the phones that answer: its results are stored
    // before their reports come (a brick's wait would outlast them).
    test::SelectTerminals(*view, {"X11", "X12", "X13", "X15"});
    ASSERT_TRUE(RunToEnd(ID_RESTART));
    ASSERT_TRUE(WaitAcks({4, 4, 4, 2, 4}));
    ASSERT_TRUE(WaitReportsMerged());
    view->WaitForLoad();

    // A setting edit of X11's local file: no read first, saved, not written.
    test::SelectTerminals(*view, {"X11"});
    messages.Answer(IDNO);  // "選択した端末からファイルを読み込みますか。"
    view->OnCommand(ID_EDIT_TERMINAL_SYS);
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_NE(folder.ReadFile("Data/Sys/vex_sysX11.ini").find("Port=5070"), std::string::npos);

    // X11 asks for its system file itself and gets the edited one; it
    // restarts and reports again.
    ASSERT_TRUE(simulator->SendUpdateRequest(Ip(0), 7, 1, {"01012000000000", "", ""}));
    ASSERT_TRUE(WaitFor([&] {
      return test::StoredResult(*view, "X11") == std::make_pair(14, 0) && state->engineBusy.load() == 0;
    }, 30000));
    ASSERT_TRUE(WaitAcks({5, 4, 4, 2, 4}));
    ASSERT_TRUE(WaitReportsMerged());
    view->WaitForLoad();
    if (m_hub) {
      m_hub->Flush();
      ASSERT_NE(m_hub->Drift(), nullptr);
      m_hub->Drift()->Flush();
      // The write command's version and the one the phone asked for.
      const auto history = m_hub->Drift()->History("X11", DriftFileKind::kSystem);
      EXPECT_EQ(std::count_if(history.begin(), history.end(),
                              [](const DriftVersion& v) { return v.source == DriftSource::kWrite; }),
                2);
    }

    Collect(out);
  }

 private:
  bool RunToEnd(int id) {
    view->OnCommand(id);
    return WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000);
  }

  // Each terminal has received this many acknowledgements of its reports.
  bool WaitAcks(const std::vector<std::size_t>& counts) {
    for (int i = 0; i < 5; ++i) {
      const auto acks = simulator->WaitForRecords({{"event", "udp_in"}, {"terminal", Ip(i)}, {"code", "0x0010"}},
                                                  counts[i], std::chrono::seconds(20));
      if (acks.size() != counts[i]) {
        ADD_FAILURE() << kIds[i] << ": " << acks.size() << " acknowledgements, not " << counts[i];
        return false;
      }
    }
    return true;
  }

  // The returning phones' latest reports are in the register: a result stores
  // EntryDate and ResultDate alike, a later report moves EntryDate on.
  bool WaitReportsMerged() {
    return WaitFor([&] {
      Statement st = view->Database().Connection().Prepare(
          "SELECT COUNT(*) FROM TermInfo WHERE EntryDate > ResultDate");
      return st.Step() && st.Int(0) == 4;
    }, 20000);
  }

  // Texts of this run's address block and of times made alike.
  std::string Neutral(std::string text) const {
    const std::string b = std::to_string(m_block);
    char padded[8];
    std::snprintf(padded, sizeof padded, "%03d", m_block);
    char hex[8];
    std::snprintf(hex, sizeof hex, "7f00%02x", m_block);
    for (std::size_t at = text.find(folder.Path()); at != std::string::npos; at = text.find(folder.Path()))
      text.replace(at, folder.Path().size(), "<home>/");
    text = std::regex_replace(text, std::regex("127\\.0\\." + b + "\\."), "127.0.B.");
    text = std::regex_replace(text, std::regex(std::string("127\\.000\\.") + padded + "\\."), "127.000.B.");
    text = std::regex_replace(text, std::regex(hex), "7f00BB");
    return std::regex_replace(text, std::regex("\\d{14}"), "<stamp>");
  }

  void Collect(Observed& out) {
    // The datagrams each terminal received (or ignored), their arrival times,
    // the times of day of the acknowledgements and the senders' ports aside.
    static const std::set<std::string> kTimeFields = {"t", "arrived", "peer", "bcd", "year", "month", "day",
                                                      "day_of_week", "hour", "minute", "second"};
    for (const test::SimRecord& r : simulator->Records()) {
      const std::string event = r.count("event") ? r.at("event") : "";
      const std::string terminal = r.count("terminal") ? Neutral(r.at("terminal")) : "";
      if (event == "udp_in" || event == "udp_ignored") {
        std::string line = event;
        for (const auto& [key, value] : r) {
          if (kTimeFields.count(key) || key == "event" || key == "terminal") continue;
          if (key == "hex" && r.count("code") && r.at("code") == "0x0010") continue;
          line += " " + key + "=" + Neutral(value);
        }
        out.datagrams[terminal].push_back(line);
      } else if (event == "ftp_command" || event == "ftp_login" || event == "file_received" ||
                 event == "file_sent" || event == "restart" || event == "firmware") {
        std::string line = event;
        for (const auto& [key, value] : r)
          if (key != "t" && key != "event" && key != "terminal" && key != "peer" && key != "path")
            line += " " + key + "=" + Neutral(value);
        out.ftp[terminal].push_back(line);
      }
    }

    // Every register row, but the times.
    for (const char* table : {"TermInfo", "ConfigInfo", "ListCondInfo", "InitInfo"}) {
      Statement st = view->Database().Connection().Prepare(std::string("SELECT * FROM ") + table + " ORDER BY ID");
      while (st.Step()) {
        std::string row = table;
        for (int c = 0; c < st.ColumnCount(); ++c) {
          const std::string name(st.ColumnName(c));
          if (name == "EntryDate" || name == "ResultDate") continue;
          row += " " + name + "=" + Neutral(std::string(st.Text(c)));
        }
        out.registerRows.push_back(row);
      }
    }

    // The daily log, without the minute stamp (16 characters) of each line;
    // in order per terminal, since the workers of one batch run side by side.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Log")) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text = Cp932ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        std::smatch id;
        const std::string key =
            std::regex_search(line, id, std::regex("端末ID:\\s*(\\S+)")) ? id[1].str() : std::string();
        out.logLines[key].push_back(Neutral(line.size() > 16 ? line.substr(16) : line));
      }
    }

    // The program folder: every name, and the bytes of every file but the
    // register and the logs (compared above by their contents).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
      const std::string rel = std::filesystem::relative(entry.path(), folder.Path()).string();
      if (entry.is_directory()) {
        out.files[Neutral(rel) + "/"] = "<folder>";
      } else if (rel.rfind("Log/", 0) == 0 || rel.find(kDatabaseFileName) == 0) {
        out.files[Neutral(rel)] = "<compared by contents>";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        out.files[Neutral(rel)] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
  }

  int m_block;
  std::uint16_t m_port;
  std::unique_ptr<ExtrasHub> m_hub;
  std::unique_ptr<test::TermsimProcess> simulator;
  test::ScriptedFileDialogs files;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "\n    " + l;
  return text;
}
std::string Lines(const std::string& bytes) { return "\n    " + bytes; }

template <typename Map>
void ExpectSameMaps(const Map& off, const Map& on, const char* what) {
  std::set<std::string> keys;
  for (const auto& [k, v] : off) keys.insert(k);
  for (const auto& [k, v] : on) keys.insert(k);
  for (const std::string& k : keys) {
    const auto a = off.find(k);
    const auto b = on.find(k);
    EXPECT_TRUE(a != off.end() && b != on.end() && a->second == b->second)
        << what << " differ for \"" << k << "\":\n  off: "
        << (a == off.end() ? "(none)" : Lines(a->second))
        << "\n  on:  " << (b == on.end() ? "(none)" : Lines(b->second));
  }
}

TEST(ExtrasIdentity, SwitchedOnTheExtrasChangeNothingThatIsSpecified) {
  const std::uint16_t port = test::FreeUdpPort("127.0.61.1");
  ASSERT_NE(port, 0);
  Observed off;
  Observed on;
  {
    ScenarioRun run(61, false, port);
    ASSERT_NO_FATAL_FAILURE(run.Play(off));
    EXPECT_FALSE(std::filesystem::exists(ExtrasIniPath(run.Folder())));
  }
  {
    ScenarioRun run(62, true, port);
    ASSERT_NO_FATAL_FAILURE(run.Play(on));
  }

  // The scenario did what it names, so that the comparison means something.
  ASSERT_EQ(off.datagrams.size(), 5u);
  std::size_t restarts = 0;
  for (const auto& [terminal, lines] : off.ftp)
    restarts += std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l == "restart"; });
  EXPECT_EQ(restarts, 5u + 4u + 1u)
      << "the write's restarts, the restart command's (not the brick's) and the one after X11's own request";

  ExpectSameMaps(off.datagrams, on.datagrams, "datagrams received");
  ExpectSameMaps(off.ftp, on.ftp, "FTP traffic");
  EXPECT_EQ(off.registerRows, on.registerRows) << "off:" << Lines(off.registerRows) << "\non:" << Lines(on.registerRows);
  ExpectSameMaps(off.logLines, on.logLines, "log lines");

  // The files: the extras add only their own.
  std::map<std::string, std::string> onSpecified;
  for (const auto& [path, bytes] : on.files) {
    if (path == "Config/Extras.ini" || path == "Data/Extras/" || path.rfind("Data/Extras/", 0) == 0) continue;
    onSpecified[path] = bytes;
  }
  ExpectSameMaps(off.files, onSpecified, "program folder files");
  EXPECT_TRUE(on.files.count("Data/Extras/extras.sqlite"));
}

}  // namespace
}  // namespace vx
