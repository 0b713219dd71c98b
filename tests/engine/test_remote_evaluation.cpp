// The evaluation of a terminal's own update request, as a plain function over
// a temporary program folder: setting files by stamp, unsafe IDs, firmware from
// the registration, busy refusals and the initial-setup verdict.
#include "engine/remote_evaluation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "app/log.h"
#include "engine/firmware_registration.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::TempProgramFolder;

// Every PC file of a case is last written at 15 June 2024 12:00:00 local time.
std::time_t FixedWriteTime() {
  // Value-initialised so that the fields not set below, minutes and seconds, are zero; mktime
  // would otherwise read garbage.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  // Minus one lets mktime find out whether summer time holds on that day. A fixed 0 would move the
  // result by an hour in zones where June has it, and the local-time stamps below would no longer
  // match.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
// Stamps read day, month, year, hour, minute, second without separators. The three lie one second
// apart, so the comparison is tested at its finest step.
constexpr const char* kOlderStamp = "15062024115959";  // the PC file is one second newer
constexpr const char* kSameStamp = "15062024120000";
constexpr const char* kNewerStamp = "15062024120001";

// The time is set after the bytes are written, because writing would move it back to now. A failed
// assertion here leaves only this helper; the calling test goes on.
void WriteAt(const TempProgramFolder& folder, const std::string& relative, const std::string& bytes) {
  folder.WriteFile(relative, bytes);
  const utimbuf times{FixedWriteTime(), FixedWriteTime()};
  ASSERT_EQ(utime((folder / relative).c_str(), &times), 0) << relative;
}

// A program file whose first line carries `version` at characters 38-57.
std::string ProgramFile(const std::string& version, std::size_t lineLength = 70) {
  // "S0" and 36 zeros make 38 characters, so what is appended next starts at index 38.
  std::string line = "S0" + std::string(36, '0');
  std::string hex;
  // Unsigned, so that a byte above 127 cannot give a negative index into the digits.
  for (unsigned char c : version) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // The field is ten bytes in hexadecimal. "2.0A" becomes 322E3041 and twelve zeros; an empty
  // version gives twenty zeros, so its first byte is 00.
  hex.resize(20, '0');
  line += hex;
  // Pads with F or cuts. A length of 58 ends exactly with the version field, while 57 takes its
  // last digit away.
  line.resize(lineLength, 'F');
  return line.substr(0, lineLength) + "\r\nS1130000FFFF\r\n";
}

// The folder must be declared before the log: members are built in this order and the log needs
// the path. They go in reverse, so the log is gone before its folder.
struct Fixture {
  TempProgramFolder folder;
  AppLog log{folder.Path()};

  // Gives the log lines that contain "Err", turned from code page 932 into UTF-8 so that they can
  // be compared with the literals of this source.
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    const std::string text = Cp932ToUtf8(test::ReadLogs(folder.Path()));
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      // A last line without a line end runs to the end of the text; the step of two below then
      // goes past it and ends the loop.
      if (end == std::string::npos) end = text.size();
      // A hit in a later line lies at or after `end`, and no hit at all is npos, the largest
      // value, so neither counts for this line.
      if (text.find("Err", at) < end) lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// Goes through MakeTerminalRequest, so each case starts from a record in the state a received
// datagram gives. The last characters of the default versions, A and B, matter: the firmware cases
// match them against the registration.
TerminalRequestRecord Request(std::int32_t kind, std::array<std::string, 3> stamps, std::string termId = "1001",
                              std::string verApli = "1.2A", std::string verBoot = "0.9B") {
  UpdateRequestDatagram d;
  d.requestNumber = 7;
  d.termId = std::move(termId);
  d.machineName = "VX-100";
  d.verApli = std::move(verApli);
  d.verBoot = std::move(verBoot);
  d.macAddress = "00:11:22:33:44:55";
  d.stamps = std::move(stamps);
  d.requestKind = static_cast<std::uint16_t>(kind);
  return *MakeTerminalRequest(d, 4000);
}

// The file list as "kind:relative path" texts.
std::vector<std::string> ListOf(const TerminalRequestRecord& r, const std::string& folder) {
  std::vector<std::string> out;
  for (int i = 0; i < r.fileCount; ++i) {
    std::string path = r.files[i].path;
    // The temporary folder's name differs from run to run, so it is cut off. A path outside the
    // folder stays whole and makes the comparison fail; an empty path leaves just the kind, as in
    // "3:".
    if (path.rfind(folder, 0) == 0) path = path.substr(folder.size());
    out.push_back(std::to_string(r.files[i].kind) + ":" + path);
  }
  return out;
}

// These three carry the default ID of Request. Their order, system, user, phone book, is also that
// of the stamps in a request and of the file kinds 3, 4 and 5.
const std::string kSys = "Data/Sys/vex_sys1001.ini";
const std::string kUser = "Data/User/vex_user1001.ini";
const std::string kDial = "Data/Dial/vex_dial1001.csv";

TEST(RemoteEvaluation, SettingFilesByKindAndStamp) {
  struct Case {
    const char* what;
    // 1 asks for the system file, 2 for the user file, 3 for the phone book, 4 for all three.
    std::int32_t kind;
    std::vector<std::string> pcFiles;
    // Placed by file, not by request kind: a phone book request is judged by the third stamp
    // alone, however old the first one is.
    std::array<std::string, 3> stamps;
    // With kind 4 one newer file is enough to accept. If none is newer, a single file present on
    // the PC makes it "up to date", and only when none exists is it "no file".
    std::uint16_t verdict;
    // What remains to be sent. In "all, each state once" the system file is missing, the user file
    // is older than the terminal's and the phone book is newer, so only kind 5 stays.
    std::vector<std::string> list;
  } cases[] = {
      {"system, PC newer", 1, {kSys}, {kOlderStamp, "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"system, PC older", 1, {kSys}, {kNewerStamp, "", ""}, kRefuseUpToDate, {}},
      {"system, same second is not later", 1, {kSys}, {kSameStamp, "", ""}, kRefuseUpToDate, {}},
      {"system, no PC file", 1, {}, {kOlderStamp, "", ""}, kRefuseNoFile, {}},
      {"user, PC newer", 2, {kUser}, {"", kOlderStamp, ""}, kVerdictAccept, {"4:" + kUser}},
      {"phone book, PC older", 3, {kDial}, {"", "", kNewerStamp}, kRefuseUpToDate, {}},
      {"phone book asked, only system newer", 3, {kSys}, {kOlderStamp, "", ""}, kRefuseNoFile, {}},
      {"all, each state once", 4, {kUser, kDial}, {kOlderStamp, kNewerStamp, kOlderStamp}, kVerdictAccept,
       {"5:" + kDial}},
      {"all, every file newer", 4, {kSys, kUser, kDial}, {kOlderStamp, kOlderStamp, kOlderStamp}, kVerdictAccept,
       {"3:" + kSys, "4:" + kUser, "5:" + kDial}},
      {"all, one up to date and the rest missing", 4, {kSys}, {kNewerStamp, "", ""}, kRefuseUpToDate, {}},
      {"all, nothing on the PC", 4, {}, {kOlderStamp, kOlderStamp, kOlderStamp}, kRefuseNoFile, {}},
      {"unknown request kind asks for nothing", 5, {kSys, kUser, kDial}, {"", "", ""}, kRefuseNoFile, {}},
      // Stamps that are not a real time make an existing PC file count as newer.
      {"stamp of fourteen zeros", 1, {kSys}, {"00000000000000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp of 13 characters", 1, {kSys}, {"1506202412000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp in 1970", 1, {kSys}, {"31121970235959", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp with month 13", 1, {kSys}, {"15132099120000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp of 30 February", 1, {kSys}, {"30022099120000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp with letters", 1, {kSys}, {"15062099A20000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp in 1971 is valid", 1, {kSys}, {"01011971000000", "", ""}, kVerdictAccept, {"3:" + kSys}},
      {"stamp far ahead, 16 characters", 1, {kSys}, {"3112209923595900", "", ""}, kRefuseUpToDate, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder and log for each case, so files of an earlier one cannot change the verdict.
    Fixture f;
    for (const std::string& file : c.pcFiles) WriteAt(f.folder, file, "Version=1\r\n");
    // Present but empty: no firmware is on offer, and no Err07 is logged as it would be for a
    // missing registration.
    f.folder.WriteFile("Config/FirmFilePath.ini", "");
    TerminalRequestRecord r = Request(c.kind, c.stamps);
    // The values are, in order, the program folder, batch running, menu busy bits, initial-setup
    // mode, same address already queued, and the log.
    EvaluateRemoteRequest(r, {f.folder.Path(), false, 0, false, false, &f.log});
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(ListOf(r, f.folder.Path()), c.list);
    // A file to write carries its size and its own last-write time.
    for (int i = 0; i < r.fileCount; ++i) {
      // "Version=1" and its line end are 9 + 2 = 11 bytes.
      EXPECT_EQ(r.files[i].sizeText, "11");
      // The evaluation has replaced the terminal's stamp with the time WriteAt gave the PC file.
      EXPECT_EQ(r.files[i].stamp, "15062024120000");
    }
    EXPECT_TRUE(f.ErrorLines().empty());
  }
}

TEST(RemoteEvaluation, UnsafeTerminalIdsFindNoFile) {
  for (const std::string id : {"a/b", "x..y", "a\\b", "c:d", "../1001"}) {
    SCOPED_TRACE(id);
    Fixture f;
    // Files the ID would reach if it were used as a name.
    for (const std::string& rel : {"Data/Sys/vex_sys" + id + ".ini", kSys}) {
      // With an error code the call does not throw; a path that cannot be made is skipped and the
      // case still runs.
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(f.folder / rel).parent_path(), ec);
      if (!ec) WriteAt(f.folder, rel, "X\r\n");
    }
    // Fourteen zeros are no real time, so a system file that was found would count as newer and be
    // accepted. The refusal therefore shows that none was looked up under this ID.
    TerminalRequestRecord r = Request(4, {"00000000000000", "", ""}, id);
    EvaluateRemoteRequest(r, {f.folder.Path(), false, 0, false, false, &f.log});
    EXPECT_EQ(r.verdict, kRefuseNoFile);
    EXPECT_EQ(r.fileCount, 0);
  }
  // The check must not go too far: a single dot is allowed, unlike "..", and "ERROR" has to pass
  // as an ordinary name.
  EXPECT_FALSE(IsUnsafeNamePart("1001.5"));
  EXPECT_FALSE(IsUnsafeNamePart("ERROR"));
}

TEST(RemoteEvaluation, FirmwareFromTheRegistration) {
  // The terminal: model VX-100, application "1.2A", boot "0.9B"; its system
  // file on the PC is newer, so without firmware it would get that file.
  const std::string app = "Apli/app.s", boot = "Boot/boot.s";
  // The marks stand for full paths, which are known only once the case has its folder. The section
  // name is the model, a blank, and text that must hold the last character of the application
  // version; for the boot file ModelType must also hold that of the boot version.
  const std::string goodSection = "[VX-100 A]\r\nModelType=AB\r\nApliFilePath=%APP%\r\nBootFilePath=%BOOT%\r\n";
  struct Case {
    const char* what;
    std::optional<std::string> ini;  // nullopt: no registration file
    std::string appFile, bootFile;   // contents; empty: no file
    std::string verApli = "1.2A", verBoot = "0.9B";
    // Application and boot file each look for their own section. In "first qualifying section
    // decides" the first one settles the application with a file of version 1.2A, equal to the
    // terminal's, so nothing is sent; its ModelType lacks B, so the boot file comes from the
    // second section.
    std::vector<std::string> list;
    bool err07 = false;
  } cases[] = {
      {"no registration: Err07, setting files only", std::nullopt, ProgramFile("2.0A"), ProgramFile("1.0B"),
       "1.2A", "0.9B", {"3:" + kSys}, true},
      {"empty registration", "", ProgramFile("2.0A"), ProgramFile("1.0B"), "1.2A", "0.9B", {"3:" + kSys}},
      {"application and boot, firmware only", goodSection, ProgramFile("2.0A"), ProgramFile("1.0B"), "1.2A", "0.9B",
       {"1:" + app, "1:" + boot}},
      {"model compared without case", "[vx-100 A]\r\nModelType=AB\r\nApliFilePath=%APP%\r\n", ProgramFile("2.0A"), "",
       "1.2A", "0.9B", {"1:" + app}},
      {"other model", "[VX-200 A]\r\nModelType=AB\r\nApliFilePath=%APP%\r\n", ProgramFile("2.0A"), "", "1.2A", "0.9B",
       {"3:" + kSys}},
      {"model is only the name up to the blank", "[VX-1000 A]\r\nModelType=AB\r\nApliFilePath=%APP%\r\n",
       ProgramFile("2.0A"), "", "1.2A", "0.9B", {"3:" + kSys}},
      {"name lacks the application's last character", "[VX-100 X]\r\nModelType=AB\r\nApliFilePath=%APP%\r\n",
       ProgramFile("2.0A"), "", "1.2A", "0.9B", {"3:" + kSys}},
      {"boot check also needs the application's character in the name",
       "[VX-100 B]\r\nModelType=AB\r\nBootFilePath=%BOOT%\r\n", "", ProgramFile("1.0B"), "1.2A", "0.9B", {"3:" + kSys}},
      {"ModelType lacks the boot version's character", "[VX-100 A]\r\nModelType=A\r\nApliFilePath=%APP%\r\n"
       "BootFilePath=%BOOT%\r\n", ProgramFile("2.0A"), ProgramFile("1.0B"), "1.2A", "0.9B", {"1:" + app}},
      {"path names no file", goodSection, "", "", "1.2A", "0.9B", {"3:" + kSys}},
      {"first line shorter than 58", goodSection, ProgramFile("2.0A", 57), "", "1.2A", "0.9B", {"3:" + kSys}},
      {"first line of exactly 58", goodSection, ProgramFile("2.0A", 58), "", "1.2A", "0.9B", {"1:" + app}},
      {"equal version", goodSection, ProgramFile("1.2A"), ProgramFile("0.9B"), "1.2A", "0.9B", {"3:" + kSys}},
      {"version field not hexadecimal",
       goodSection, std::string(38, 'S') + "3X" + std::string(30, '0') + "\r\n", "", "1.2A", "0.9B", {"3:" + kSys}},
      {"version field empty (00 first)", goodSection, ProgramFile(""), "", "1.2A", "0.9B", {"3:" + kSys}},
      {"first qualifying section decides", "[VX-100 A old]\r\nModelType=A\r\nApliFilePath=%BOOT%\r\n" + goodSection,
       ProgramFile("2.0A"), ProgramFile("1.2A"), "1.2A", "0.9B", {"1:" + boot}},
      {"empty application version: nothing qualifies", goodSection, ProgramFile("2.0A"), ProgramFile("1.0B"), "",
       "0.9B", {"3:" + kSys}},
      {"empty boot version: application only", goodSection, ProgramFile("2.0A"), ProgramFile("1.0B"), "1.2A", "",
       {"1:" + app}},
      {"quoted path", "[VX-100 A]\r\nModelType=AB\r\nApliFilePath=\"%APP%\"\r\n", ProgramFile("2.0A"), "", "1.2A",
       "0.9B", {"1:" + app}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    WriteAt(f.folder, kSys, "Version=1\r\n");
    if (!c.appFile.empty()) WriteAt(f.folder, app, c.appFile);
    if (!c.bootFile.empty()) WriteAt(f.folder, boot, c.bootFile);
    if (c.ini) {
      std::string ini = *c.ini;
      // Repeats until no mark is left, since one case holds %BOOT% twice.
      for (auto [mark, path] : {std::pair{"%APP%", f.folder / app}, std::pair{"%BOOT%", f.folder / boot}})
        for (std::size_t at; (at = ini.find(mark)) != std::string::npos;) ini.replace(at, std::strlen(mark), path);
      f.folder.WriteFile("Config/FirmFilePath.ini", ini);
    }
    TerminalRequestRecord r = Request(1, {kOlderStamp, "", ""}, "1001", c.verApli, c.verBoot);
    EvaluateRemoteRequest(r, {f.folder.Path(), false, 0, false, false, &f.log});
    EXPECT_EQ(ListOf(r, f.folder.Path()), c.list);
    // The same in every case, because either firmware or the newer system file is on offer; the
    // list above tells which.
    EXPECT_EQ(r.verdict, kVerdictAccept);
    const auto errors = f.ErrorLines();
    if (c.err07) {
      // Asserted, not just expected, because the next lines read the first element.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("Err07:ファイル無し"), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find("端末ID:1001"), std::string::npos) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST(RemoteEvaluation, RegistrationListsSectionsWithinItsBuffer) {
  TempProgramFolder folder;
  // 400 sections of 12-byte names take 13 bytes each: 315 fit into 4,096
  // bytes with the closing NUL. A repeated name is listed once and its first
  // section is the one read; values are cut to 255 bytes.
  std::string ini;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "[VX-100 A%04d]\r\n", i);
    ini += name;
    // The repeated name differs only in case, so this also checks that names are compared without
    // case. Its "late" must not replace the value of the first section.
    if (i == 0) ini += "ModelType=" + std::string(300, 'M') + "\r\n[vx-100 a0000]\r\nModelType=late\r\n";
  }
  folder.WriteFile("Config/FirmFilePath.ini", ini);
  const auto sections = LoadFirmwareRegistration(folder.Path());
  ASSERT_TRUE(sections);
  // 315 × 13 = 4,095 bytes, and the closing NUL makes 4,096; one more name would need 4,109.
  ASSERT_EQ(sections->size(), 315u);
  EXPECT_EQ(sections->front().name, "VX-100 A0000");
  // Were the repeated name listed a second time, it would stand here.
  EXPECT_EQ((*sections)[1].name, "VX-100 A0001");
  EXPECT_EQ(sections->back().name, "VX-100 A0314");
  EXPECT_EQ(sections->front().modelType, std::string(255, 'M'));
  // A missing registration gives no list at all, which differs from the empty list of an empty
  // file.
  EXPECT_FALSE(LoadFirmwareRegistration(folder / "nowhere/"));
}

TEST(RemoteEvaluation, BusyReadsNothing) {
  struct Case {
    const char* what;
    bool batch;
    // A set of bits, of which only bit 0 refuses; the last case sets bit 1 and is evaluated as
    // usual.
    std::int32_t menuBusy;
    bool queued;
    std::uint16_t verdict;
  } cases[] = {
      {"batch running", true, 0, false, kRefuseBusy},
      {"menu busy bit 0", false, 1, false, kRefuseBusy},
      {"same address already queued", false, 0, true, kRefuseBusy},
      {"only bit 1 of menu busy", false, 2, false, kRefuseNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;  // no registration: a look at the firmware would log Err07
    TerminalRequestRecord r = Request(4, {kOlderStamp, "", ""});
    EvaluateRemoteRequest(r, {f.folder.Path(), c.batch, c.menuBusy, false, c.queued, &f.log});
    EXPECT_EQ(r.verdict, c.verdict);
    // The missing registration serves as a detector: a busy refusal must leave the log empty,
    // while the case that is evaluated logs exactly one line.
    EXPECT_EQ(f.ErrorLines().size(), c.verdict == kRefuseBusy ? 0u : 1u);
    if (c.verdict == kRefuseBusy) {
      // The terminal's stamps stay as received.
      EXPECT_EQ(r.fileCount, 3);
      EXPECT_EQ(r.files[0].stamp, kOlderStamp);
    }
  }
}

TEST(RemoteEvaluation, InitialSetupOnlyForUnconfiguredTerminals) {
  struct Case {
    const char* what;
    bool mode;
    std::string termId;
    bool firmware;
    std::uint16_t verdict;
    // Becomes 1 for an unconfigured terminal while the mode is on, also when firmware goes first,
    // and stays 0 otherwise.
    std::int32_t registered;
    // "3:" is a system file without a path: its name depends on the number, which is not given out
    // yet at this point.
    std::vector<std::string> list;
  } cases[] = {
      {"mode on, ERROR, no system file", true, "ERROR", false, kVerdictInitialSetup, 1, {"3:"}},
      {"mode on, ERROR with blanks", true, "  ERROR ", false, kVerdictInitialSetup, 1, {"3:"}},
      {"mode off, ERROR", false, "ERROR", false, kRefuseNoFile, 0, {}},
      {"mode on, another ID", true, "1001", false, kRefuseNoFile, 0, {}},
      {"mode on, ERROR with firmware pending", true, "ERROR", true, kVerdictAccept, 1, {"1:Apli/app.s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.folder.WriteFile("Config/FirmFilePath.ini",
                       c.firmware ? "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + (f.folder / "Apli/app.s") + "\r\n"
                                  : "");
    // Written in every case, so only the registration decides whether it is offered.
    f.folder.WriteFile("Apli/app.s", ProgramFile("2.0A"));
    TerminalRequestRecord r = Request(1, {"", "", ""}, c.termId);
    EvaluateRemoteRequest(r, {f.folder.Path(), false, 0, c.mode, false, &f.log});
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.registered, c.registered);
    EXPECT_EQ(ListOf(r, f.folder.Path()), c.list);
  }
}

TEST(RemoteEvaluation, UnconfiguredTerminalsGetANumberOrNothing) {
  // A file kept under "ERROR" (given out by an earlier version when no number
  // was free) never makes the terminal look up to date; with no number left
  // it is refused as busy, and no remote worker means busy for everyone.
  struct Case {
    const char* what;
    bool keptFile;
    bool numberLeft;
    bool noWorker;
    std::string termId;
    std::uint16_t verdict;
    // Running out of numbers clears the list, but without a worker the request is refused before
    // the list is touched, so the three received entries remain with empty paths.
    std::vector<std::string> list;
  } cases[] = {
      {"kept ERROR file, numbers free", true, true, false, "ERROR", kVerdictInitialSetup, {"3:"}},
      {"no number left", false, false, false, "ERROR", kRefuseBusy, {}},
      {"kept ERROR file, no number left", true, false, false, "ERROR", kRefuseBusy, {}},
      {"no number left, a configured terminal", false, false, false, "1001", kVerdictAccept, {"3:" + kSys}},
      {"no remote worker", false, true, true, "1001", kRefuseBusy, {"3:", "4:", "5:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.folder.WriteFile("Config/FirmFilePath.ini", "");
    // Lets the configured terminal be accepted in spite of the missing numbers; the "ERROR" cases
    // must not pick it up.
    f.folder.WriteFile(kSys, "[SIP]\r\n");
    if (c.keptFile) f.folder.WriteFile("Data/Sys/vex_sysERROR.ini", "Version=1\r\n\r\n[SIP]\r\nSipAddress=ERROR\r\n");
    // The stamp is from the year 2000, older than the file just written, so terminal 1001 is due
    // an update.
    TerminalRequestRecord r = Request(1, {"01012000000000", "", ""}, c.termId);
    // Far in the future, so a comparison with the kept file would say "up to date", the verdict
    // that must not come.
    if (c.keptFile) r.files[0].stamp = "31122099235959";  // the terminal holds the kept file
    RemoteEvaluationContext context{f.folder.Path(), false, 0, true, false, &f.log};
    // Set afterwards, as the initialiser above leaves these two at their defaults, as the other
    // tests do.
    context.setupNumberLeft = c.numberLeft;
    context.noRemoteWorker = c.noWorker;
    EvaluateRemoteRequest(r, context);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(ListOf(r, f.folder.Path()), c.list);
  }
}

TEST(RemoteEvaluation, RecordStartsWithTheTerminalsStamps) {
  UpdateRequestDatagram d;
  d.requestNumber = 0x1234;
  d.ipAddress = 0x1500007f;
  d.termId = "1001";
  d.stamps = {"a", "b", "c"};
  d.requestKind = 4;
  const auto r = MakeTerminalRequest(d, 4321);
  EXPECT_EQ(r->port, 4321);
  EXPECT_EQ(r->address, 0x1500007fu);
  EXPECT_EQ(r->requestNumber, 0x1234);
  ASSERT_EQ(r->fileCount, 3);
  for (int i = 0; i < 3; ++i) {
    // 3, 4 and 5: the position of a stamp fixes the kind of its file.
    EXPECT_EQ(r->files[i].kind, 3 + i);
    EXPECT_EQ(r->files[i].stamp, std::string(1, static_cast<char>('a' + i)));
    // Paths are filled in only by the evaluation.
    EXPECT_TRUE(r->files[i].path.empty());
  }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Random and hostile 0x8050 datagrams through the decoder and the evaluation,
// for a bounded time: nothing may crash (the sanitizer build checks memory),
// and nothing may appear outside the program folder.
TEST(RemoteEvaluation, FuzzedRequestsStayInsideTheProgramFolder) {
  // The program folder lies one level further down, so a file written through "../" would land in
  // the outer folder, where the last check sees it.
  TempProgramFolder outer(false);
  // Ends with a slash because names are appended to it directly.
  const std::string home = outer / "home/";
  for (const char* sub : {"Log", "Data/Sys", "Data/User", "Data/Dial", "Config", "Apli"})
    std::filesystem::create_directories(home + sub);
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // anything reads them.
  std::ofstream(home + "Data/Sys/vex_sys1001.ini") << "X\r\n";
  std::ofstream(home + "Apli/app.s") << ProgramFile("2.0A");
  // The application path is good, the boot path climbs out of the folder, so the firmware lookup
  // meets a hostile path as well.
  std::ofstream(home + "Config/FirmFilePath.ini")
      << "[VX-100 A]\r\nModelType=AB\r\nApliFilePath=" + home + "Apli/app.s\r\nBootFilePath=../../x\r\n";
  AppLog log(home);
  const std::string ids[] = {"1001", "../1001", "/etc/passwd", "..\\..\\x", "C:x", "%s%n%s", "ERROR",
                             std::string(64, '.'), std::string(64, '/'), "1001\r\nX"};
  // A fixed seed gives the same requests in the same order on each run; only how many are reached
  // depends on the machine.
  std::mt19937 rng(8050);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  // Ends after 200,000 requests or three seconds, whichever comes first.
  for (; runs < 200000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::vector<std::uint8_t> d(1 + rng() % kReceiveBufferSize);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    // The code 0x8050, high byte first; a datagram of one byte has room for only half of it.
    d[0] = 0x80;
    if (d.size() > 1) d[1] = 0x50;
    // About half of the long enough datagrams get an ID from the list in bytes 4 to 67. The field
    // is zeroed first, so "1001" is followed by NULs, whereas the IDs of 64 characters fill it
    // with no NUL at the end.
    if (rng() % 2 && d.size() > 68) {
      const std::string& id = ids[rng() % std::size(ids)];
      std::fill(d.begin() + 4, d.begin() + 68, 0);
      std::copy_n(id.begin(), std::min<std::size_t>(id.size(), 64), d.begin() + 4);
    }
    // Random bytes would hold both commas only once in 65,536 datagrams. The size check keeps
    // index 307 inside the buffer.
    if (d.size() > 307 && rng() % 2) d[290] = ',', d[307] = ',';
    const auto parsed = ParseDatagram(d.data(), d.size());
    if (!parsed) continue;  // too short to carry a code
    UpdateRequestDatagram decoded;
    DecodeUpdateRequest(*parsed, decoded);
    auto request = MakeTerminalRequest(decoded, static_cast<std::uint16_t>(rng()));
    // A quarter of the runs are busy and end early, and half have the initial-setup mode on, so
    // most of them reach the file lookups.
    RemoteEvaluationContext context{home, false, static_cast<std::int32_t>(rng() % 4 == 0), rng() % 2 == 0, false,
                                    &log};
    EvaluateRemoteRequest(*request, context);
    for (int i = 0; i < request->fileCount; ++i) {
      // An empty path names no file; any other must begin with the program folder.
      if (!request->files[i].path.empty()) {
        ASSERT_EQ(request->files[i].path.rfind(home, 0), 0u);
      }
    }
  }
  // Guards against a run so slow that the time limit ends it with hardly anything tested.
  EXPECT_GT(runs, 100);
  // The outer folder holds the program folder and nothing else.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(outer.Path())) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"home"});
}

}  // namespace
}  // namespace vx
