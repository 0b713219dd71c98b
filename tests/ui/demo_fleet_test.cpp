// The demo's fleet data: every file a simulated terminal holds (and its local
// copy) opens in the editor with the shipped definition of its model, every
// value as it stands in the file and nothing required left empty, so that a
// newcomer's first read, edit and write work; a local copy the user already
// has is kept.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "editor/setting_edit.h"
#include "editor/setting_editor_model.h"
#include "platform/cp932.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// key -> value of a "key=value" file (sections ignored: the keys are unique in the demo files).
std::map<std::string, std::string> Values(const std::string& utf8) {
  std::map<std::string, std::string> values;
  std::istringstream in(utf8);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != '[') values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

TEST(DemoFleet, EveryTerminalFileOpensCleanInTheEditorOfItsModel) {
  test::TempProgramFolder home;
  home.WriteFile("Data/User/vex_user1002.ini", "mine");  // the user's own copy stays
  const std::string command = std::string("/usr/bin/python3 ") + VEXTOR_SOURCE_DIR +
                              "/tools/termsim/demo_fleet.py --home '" + home.Path() + "' --work '" + home.Path() +
                              "' --count 3 --port 4100 --ftp off";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(home.ReadFile("Data/User/vex_user1002.ini"), "mine");
  home.WriteFile("Data/User/vex_user1002.ini", "");

  const std::string shipped = std::string(VEXTOR_SOURCE_DIR) + "/res/home/";
  const char* const models[] = {"VX-100", "VX-100", "VX-200"};  // the fleet's order
  AppState state(home.Path());
  for (int i = 0; i < 3; ++i) {
    const std::string id = std::to_string(1001 + i);
    for (const bool system : {true, false}) {
      const std::string relative = system ? "Data/Sys/vex_sys" + id + ".ini" : "Data/User/vex_user" + id + ".ini";
      SCOPED_TRACE(relative);
      if (!system && i == 1) continue;  // the kept copy
      test::ScriptedMessageService messages;
      SettingEditParams params =
          ParamsForUse(system ? SettingFileUse::TerminalSystem : SettingFileUse::TerminalUser);
      params.definitionPath = shipped + (system ? "Config/Sys/sysconfig_" : "Config/User/userconfig_") +
                              models[i] + "_1.xml";
      params.iniPath = home / relative;
      params.machineName = models[i];
      params.termId = id;
      params.programFolder = home.Path();
      SettingEdit edit(params, state.log, messages);
      std::unique_ptr<SettingEditorModel> model = edit.Prepare();
      ASSERT_NE(model, nullptr);
      ASSERT_TRUE(model->Build(nullptr));
      EXPECT_TRUE(messages.Calls().empty());
      EXPECT_EQ(model->RequiredMessage(), "");
      const std::map<std::string, std::string> file = Values(Cp932ToUtf8(home.ReadFile(relative)));
      int checked = 0;
      for (int item = 0; item < model->ItemCount(); ++item) {
        const DefinitionItem& d = model->Item(item);
        const auto it = file.find(d.key);
        if (it == file.end() || !model->HasRow(item)) continue;
        ++checked;
        EXPECT_EQ(d.value, it->second) << d.key;  // taken as it stands, nothing put back
        if (!d.options.empty()) {
          EXPECT_GE(model->SelectedOption(item), 0) << d.key;
        }
      }
      EXPECT_GE(checked, 8);
    }
  }
  // What the terminals hold for a read: the same files under the names the tool asks for.
  std::ifstream sim(home / "sim.json");
  const std::string json((std::istreambuf_iterator<char>(sim)), std::istreambuf_iterator<char>());
  for (const char* name : {"\"vex_sys.ini\"", "\"vex_user.ini\"", "\"vex_dial.csv\""})
    EXPECT_NE(json.find(name), std::string::npos) << name;
  EXPECT_NE(json.find("\"tool_port\": 4100"), std::string::npos);
  EXPECT_FALSE(home.ReadFile("Data/Dial/vex_dial1003.csv").empty());
}

}  // namespace
}  // namespace vx
