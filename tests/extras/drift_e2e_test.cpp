// The drift check against simulated phones: real reads of kinds 10, 12 and 18
// through the communication manager, real FTP servers and UDP on loopback.
// Planted edits (a changed value, an added key, a changed phone-book row, a
// changed secret) are found; untouched phones are clean; a phone busy with a
// call is read once it is free; a file written by the write command before
// gives the state from the write history; no PC copy changes by a byte; a
// file that a phone asked for itself is in the write history too.
// Loopback block 127.0.57.10-16 and 127.0.57.20.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "../engine/test_comm_mgr_harness.h"
#include "drift_engine_port.h"
#include "drift_test_support.h"
#include "engine/terminal_request.h"
#include "extras/extras_hub.h"
#include "extras/extras_store.h"
#include "extras/file_digest.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

TEST(DriftE2e, PlantedEditsAreFoundAndUntouchedPhonesAreClean) {
  const std::string sys = Sjis("[SIP]\nServer=10.0.0.1\nPassword=Plain-Secret-11\nPort=5060\n[Line]\nName=受付\n");
  const std::string user = Sjis("[Key]\nF1=内線100\nF2=表示\n");
  const std::string dial = Sjis("1,\"山田, 太郎\",0312345678\n2,\"鈴木\",0399\n");
  struct Plant {
    const char* id;
    std::string sys, user, dial;  // on the phone
    DriftFileKind kind;           // the planted file (the others are clean)
    DriftState state;
  };
  // Phones' files carry LF line ends and another key order: no difference.
  const std::string sysLf = Sjis("[Line]\nName=受付\n[SIP]\nPort=5060\nServer=10.0.0.1\nPassword=Plain-Secret-11\n", "\n");
  const Plant plants[] = {
      {"5710", sysLf, user, dial, DriftFileKind::kSystem, DriftState::kMatch},
      {"5711", Sjis("[SIP]\nServer=10.0.0.9\nPassword=Plain-Secret-11\nPort=5060\n[Line]\nName=受付\n"), user, dial,
       DriftFileKind::kSystem, DriftState::kPhoneChanged},
      {"5712", sys, Sjis("[Key]\nF1=内線100\nF2=表示\nF3=追加\n"), dial, DriftFileKind::kUser,
       DriftState::kDifferNoHistory},
      {"5713", sys, user, Sjis("1,\"山田, 太郎\",0312349999\n2,\"鈴木\",0399\n"), DriftFileKind::kPhoneBook,
       DriftState::kDifferNoHistory},
      {"5714", Sjis("[SIP]\nServer=10.0.0.1\nPassword=Keypad-Secret-22\nPort=5060\n[Line]\nName=受付\n"), user, dial,
       DriftFileKind::kSystem, DriftState::kDifferNoHistory},
      {"5715", sys, user, dial, DriftFileKind::kSystem, DriftState::kMatch},  // busy with a call at first
  };
  TermsimConfig sim;
  for (int i = 0; i < 6; ++i) {
    SimTerminal t = Terminal("127.0.57." + std::to_string(10 + i), plants[i].id);
    t.files["vex_sys.ini"] = plants[i].sys;
    t.files["vex_user.ini"] = plants[i].user;
    t.files["vex_dial.csv"] = plants[i].dial;
    if (i == 5) t.open = "nak";  // reason 0: the phone is in use
    sim.terminals.push_back(t);
  }
  std::unique_ptr<ExtrasStore> store;
  std::unique_ptr<DriftCheck> check;
  HarnessOptions options;
  options.beforeStart = [&](AppState& state) {
    std::string error;
    store = ExtrasStore::Open(ExtrasStorePath(state.programFolder), error);
    ASSERT_NE(store, nullptr) << error;
    DriftCheck::Options o;
    o.busyRetryDelayMs = 200;
    check = DriftCheck::Open(state.programFolder, *store, error, nullptr, o);
    ASSERT_NE(check, nullptr) << error;
    state.observer = check.get();  // the write history, as the hub feeds it
  };
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", DriftDefinitionXml());
  std::map<std::string, std::string> before;
  std::vector<DriftTarget> targets;
  for (const SimTerminal& t : sim.terminals) {
    h.folder.WriteFile("Data/Sys/vex_sys" + t.id + ".ini", sys);
    h.folder.WriteFile("Data/User/vex_user" + t.id + ".ini", user);
    h.folder.WriteFile("Data/Dial/vex_dial" + t.id + ".csv", dial);
    DriftTarget d;
    d.termId = t.id;
    d.machineName = t.model;
    d.mac = t.mac;
    d.ipAddress = Ipv4FromText(t.ip);
    targets.push_back(d);
  }
  // 5711's system file was written by the write command: its state comes from the history.
  h.Request(RequestKind::kWriteSystem, {Target(sim.terminals[1], h.folder / "Data/Sys/vex_sys5711.ini")});
  auto written = h.Ui().Take(RequestKind::kWriteSystemDone, 60s);
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->targets->targets[0]->status, 0);
  for (const char* folder : {"Data/Sys/", "Data/User/", "Data/Dial/"})
    for (const auto& entry : std::filesystem::directory_iterator(h.folder / folder))
      before[entry.path().string()] = FileSha256(entry.path().string());

  bool freed = false;
  EngineDriftPort port(
      [&](std::int32_t kind, std::vector<TargetRecord> records) { h.Request(kind, std::move(records)); },
      [&](std::int32_t answerKind) { return h.Ui().Take(answerKind, 120s); },
      [&](std::int32_t, const std::vector<TargetRecord>&) {
        // After its first try the busy phone's call has ended.
        if (freed) return;
        freed = true;
        h.simulator->Command(R"({"cmd":"set","ip":"127.0.57.15","open":"ack"})");
        h.simulator->Command(R"({"cmd":"ping","token":"freed"})");
        h.simulator->WaitForRecords({{"event", "pong"}, {"token", "freed"}}, 1);
      });
  RecordingDriftSink sink;
  check->SetReadPort(port.Port());
  check->SetSink(&sink);
  DriftRequest request;
  request.targets = targets;
  ASSERT_TRUE(check->Start(request));
  for (int i = 0; i < 6000; ++i) {
    {
      std::lock_guard lock(sink.mutex);
      if (sink.ended) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  check->Flush();
  std::map<std::string, DriftResult> results;
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_TRUE(sink.ended);
    EXPECT_EQ(sink.resultsAtEnd, sink.results.size()) << "every result comes before the end";
    for (const DriftResult& r : sink.results) results[r.target.termId + "/" + DriftFileKindText(r.kind)] = r;
  }
  ASSERT_EQ(results.size(), 18u);
  for (const Plant& p : plants) {
    for (int k = 0; k < kDriftFileKindCount; ++k) {
      const DriftFileKind kind = static_cast<DriftFileKind>(k);
      SCOPED_TRACE(std::string(p.id) + " " + DriftFileKindText(kind));
      const DriftResult& r = results.at(std::string(p.id) + "/" + DriftFileKindText(kind));
      const DriftState expected = kind == p.kind ? p.state : DriftState::kMatch;
      EXPECT_STREQ(DriftStateText(r.state), DriftStateText(expected)) << r.outcomeText;
      EXPECT_EQ(r.rows.empty(), expected == DriftState::kMatch);
    }
  }
  EXPECT_EQ(results.at("5715/システム設定").attempts, 2);
  const DriftResult& changed = results.at("5711/システム設定");
  ASSERT_EQ(changed.rows.size(), 1u);
  EXPECT_EQ(changed.rows[0].label, "SIPサーバ");
  EXPECT_EQ(changed.rows[0].phoneValue, "10.0.0.9");
  EXPECT_EQ(results.at("5712/ユーザ設定").rows.at(0).change, DriftChange::kAdded);
  EXPECT_EQ(results.at("5713/電話帳").rows.at(0).phoneValue, "1,山田, 太郎,0312349999");
  const DriftResult& secret = results.at("5714/システム設定");
  ASSERT_EQ(secret.rows.size(), 1u);
  EXPECT_TRUE(secret.rows[0].secret && secret.rows[0].phoneValue.empty());

  // The phones were asked for the plain names, as the specified reads ask.
  for (const char* name : {"vex_sys.ini", "vex_user.ini", "vex_dial.csv"})
    EXPECT_EQ(h.simulator->RecordsWhere({{"event", "file_sent"}, {"name", name}}).size(), 6u) << name;
  for (const auto& [path, sha] : before) EXPECT_EQ(FileSha256(path), sha) << path;
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(h.folder / "Data/Extras/Shadow", ec));
  check->SetSink(nullptr);
  h.state.observer = nullptr;
}

// Runs a drift check of one phone's system file to its end (bounded).
std::optional<DriftResult> CheckSystemFile(DriftCheck& check, const DriftTarget& target) {
  RecordingDriftSink sink;
  check.SetSink(&sink);
  DriftRequest request;
  request.kinds[1] = request.kinds[2] = false;
  request.targets = {target};
  std::optional<DriftResult> result;
  if (check.Start(request)) {
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard lock(sink.mutex);
        if (sink.ended) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    check.Flush();
    std::lock_guard lock(sink.mutex);
    if (sink.ended && sink.results.size() == 1) result = sink.results[0];
  }
  check.SetSink(nullptr);
  return result;
}

// A phone asks for its newer system file itself: the hub's write history
// holds the version sent, with the PC copy's hash, and a keypad change after
// it is the phone's alone (「端末側変更」), not both sides' as it would be
// against the earlier write command's version.
TEST(DriftE2e, AFileThePhoneAskedForIsInTheWriteHistory) {
  const std::string first = Sjis("[SIP]\nServer=10.0.0.1\nPort=5060\n");
  const std::string edited = Sjis("[SIP]\nServer=10.0.0.2\nPort=5060\n");
  const std::string keypad = Sjis("[SIP]\nServer=10.0.0.2\nPort=5070\n");
  SimTerminal phone = Terminal("127.0.57.20", "5720");
  phone.mac = "00:11:22:33:57:20";
  phone.files["vex_sys.ini"] = first;
  TermsimConfig sim;
  sim.terminals = {phone};
  std::unique_ptr<ExtrasHub> hub;
  HarnessOptions options;
  options.beforeStart = [&](AppState& state) {
    std::string error;
    hub = ExtrasHub::Start(state.programFolder, error);
    ASSERT_NE(hub, nullptr) << error;
    ASSERT_NE(hub->Drift(), nullptr);
    state.observer = hub.get();  // as the program sets it with the extras on
  };
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  DriftCheck& check = *hub->Drift();
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", DriftDefinitionXml());
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  const std::string pc = h.folder / "Data/Sys/vex_sys5720.ini";
  h.folder.WriteFile("Data/Sys/vex_sys5720.ini", first);
  h.Request(RequestKind::kWriteSystem, {Target(phone, pc)});
  auto written = h.Ui().Take(RequestKind::kWriteSystemDone, 60s);
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->targets->targets[0]->status, 0);

  // Edited on the PC; the phone, with an old stamp, asks for its system file.
  h.folder.WriteFile("Data/Sys/vex_sys5720.ini", edited);
  ASSERT_TRUE(h.simulator->SendUpdateRequest(phone.ip, 0x0301, 1, {"01012000000000", "01012000000000",
                                                                   "01012000000000"}));
  auto lookup = h.Ui().Take(RequestKind::kRemoteLookup);
  ASSERT_NE(lookup, nullptr);
  auto* record = dynamic_cast<TerminalRequestRecord*>(lookup->remoteRequest.get());
  ASSERT_NE(record, nullptr);
  record->registered = 1;  // the list view found its MAC address
  lookup->kind = RequestKind::kRemoteLookupAnswer;
  h.Post(UM_REQUEST, std::move(lookup));
  auto done = h.Ui().Take(RequestKind::kRemoteDone, 60s);
  ASSERT_NE(done, nullptr);
  ASSERT_EQ(done->targets->targets.at(0)->status, 0);
  const auto received = h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", phone.ip}});
  ASSERT_EQ(received.size(), 2u) << "the write command's file and the phone's own request's";
  EXPECT_EQ(h.simulator->TerminalFile(phone.ip, received[1].at("name")).value_or("(missing)"), edited);

  hub->Flush();
  check.Flush();
  auto history = check.History("5720", DriftFileKind::kSystem);
  EXPECT_EQ(history.size(), 2u) << "the write command's version and the phone's request's";
  ASSERT_FALSE(history.empty());
  std::sort(history.begin(), history.end(), [](const DriftVersion& a, const DriftVersion& b) { return a.id < b.id; });
  for (const DriftVersion& v : history) EXPECT_STREQ(DriftSourceText(v.source), "書込");
  const DriftVersion* latest = &history.back();
  EXPECT_NE(latest->fileSha256, history[0].fileSha256);
  EXPECT_NE(latest->blob, history[0].blob);

  // The phone applied the file and its keypad changed the port since.
  ASSERT_TRUE(WriteFileAtomically(h.simulator->FtpRoot(phone.ip) + "vex_sys.ini", keypad));
  EngineDriftPort port([&](std::int32_t kind, std::vector<TargetRecord> records) { h.Request(kind, std::move(records)); },
                       [&](std::int32_t answerKind) { return h.Ui().Take(answerKind, 120s); });
  check.SetReadPort(port.Port());
  DriftTarget target;
  target.termId = phone.id;
  target.machineName = phone.model;
  target.mac = phone.mac;
  target.ipAddress = Ipv4FromText(phone.ip);
  const std::optional<DriftResult> result = CheckSystemFile(check, target);
  ASSERT_TRUE(result);
  EXPECT_STREQ(DriftStateText(result->state), DriftStateText(DriftState::kPhoneChanged)) << result->outcomeText;
  EXPECT_EQ(result->writtenVersion, latest->id);
  ASSERT_EQ(result->rows.size(), 1u);
  EXPECT_EQ(result->rows[0].phoneValue, "5070");
  // The version written is the PC copy as the check found it: the same content, the same file hash.
  for (const DriftVersion& v : check.History("5720", DriftFileKind::kSystem)) {
    if (v.source != DriftSource::kPcCopy) continue;
    EXPECT_EQ(v.id, result->pcVersion);
    EXPECT_EQ(v.blob, latest->blob);
    EXPECT_EQ(v.fileSha256, latest->fileSha256);
  }
  EXPECT_NE(result->pcVersion, 0);
  h.state.observer = nullptr;
}

}  // namespace
}  // namespace vx::test
