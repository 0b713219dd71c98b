// The setting editor window at the largest definition (2,500 items in 50
// sections, one list parent with 1,000 dependents), offscreen:
// - opening the editor (model, window, every row, shown and painted) against
//   the same widgets created bare in the same scroll areas, with the same
//   texts and positions but no model, checks or dependencies: what any
//   generated form must at least create, so the ratio is the editor's own cost;
// - one change of the parent of 1,000 dependents in the open window, until the
//   window has handled every event it caused.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <memory>
#include <string>

#include "app/message_service.h"
#include "bench_ui_main.h"
#include "bench_editor_definition.h"
#include "editor/setting_editor_model.h"
#include "platform/xml_document.h"
#include "ui/common/file_dialog_service.h"
#include "ui/editor/ip_address_edit.h"
#include "ui/editor/setting_editor_dialog.h"

namespace vx::bench {
namespace {

class SilentMessages : public MessageService {
 public:
  int AppMessageBox(int, int, const std::string&, const std::string&, unsigned) override { return IDOK; }
  int SystemMessageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
};

class NoFiles : public FileDialogService {
 public:
  std::optional<std::string> OpenFile(const OpenFileRequest&) override { return std::nullopt; }
};

struct Loaded {
  SettingDefinition def;
  SettingFileContent file;
};

const Loaded& Definition() {
  static const Loaded loaded = [] {
    Loaded l;
    const auto f = MakeEditorFixture(2500);
    XmlDocument doc;
    doc.LoadBytes(f.xml);
    if (!l.def.Load(doc, true, nullptr) || !l.def.Validate(nullptr)) std::abort();
    l.file = ParseSettingFile(f.file);
    return l;
  }();
  return loaded;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The widgets of the editor window without the editor: fixed controls, one
// scroll area per section, one row per item at the editor's positions.
std::unique_ptr<QDialog> BareWindow(const SettingDefinition& def) {
  auto window = std::make_unique<QDialog>();
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  window->setFont(font);
  window->setFixedSize(800, 600);
  auto* body = new QWidget(window.get());
  body->setGeometry(5, 5, 790, 400);
  auto* tabs = new QTabBar(body);
  tabs->setGeometry(0, 0, 790, 20);
  (new QCheckBox(QStringLiteral("端末書込み"), window.get()))->setGeometry(405, 571, 110, 24);
  (new QLabel(QStringLiteral("メッセージ"), window.get()))->setGeometry(5, 409, 200, 16);
  (new QPlainTextEdit(window.get()))->setGeometry(5, 427, 790, 138);
  (new QPushButton(QStringLiteral("保存"), window.get()))->setGeometry(610, 571, 90, 24);
  (new QPushButton(QStringLiteral("キャンセル"), window.get()))->setGeometry(705, 571, 90, 24);
  std::vector<QScrollArea*> pages(def.sections.size());
  std::vector<int> rows(def.sections.size());
  for (std::size_t s = 0; s < def.sections.size(); ++s) {
    auto* page = new QScrollArea(body);
    page->setFrameShape(QFrame::NoFrame);
    page->setGeometry(5, 20, 780, 360);
    auto* content = new QWidget;
    page->setWidget(content);
    page->setVisible(s == 0);
    pages[s] = page;
    tabs->addTab(Q(def.sections[s].name));
    (new QLabel(QStringLiteral("機種名 : VX"), content))->setGeometry(5, 10, 536, 20);
  }
  for (const auto& it : def.items) {
    QWidget* content = pages[it.section]->widget();
    const int y = 40 + 40 * rows[it.section]++;
    (new QLabel(QStringLiteral("  ") + Q(it.label), content))->setGeometry(5, y, 200, 20);
    QWidget* input = nullptr;
    switch (it.inputType) {
      case InputKind::kCombo: {
        auto* combo = new QComboBox(content);
        for (const auto& o : it.options) combo->addItem(Q(o.text));
        input = combo;
        break;
      }
      case InputKind::kIp:
        input = new IpAddressEdit(content);
        static_cast<IpAddressEdit*>(input)->setText(Q(it.value));
        break;
      case InputKind::kReadOnly:
        input = new QLabel(Q(it.value), content);
        break;
      default:
        input = new QLineEdit(Q(it.value), content);
    }
    input->setGeometry(231, y, 310, 20);
    input->setToolTip(Q(it.toolTip));
    if (!it.explain.empty()) (new QLabel(Q(it.explain), content))->setGeometry(231, y + 23, 310, 16);
  }
  // The editor's page height: 660 px, 40 more for each row within 40 px of the bottom.
  for (std::size_t s = 0; s < pages.size(); ++s) pages[s]->widget()->resize(760, 660 + 40 * std::max(0, rows[s] - 15));
  return window;
}

using Clock = std::chrono::steady_clock;

void Settle() {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
}

void Open_BareWidgets(benchmark::State& state) {
  const SettingDefinition& def = Definition().def;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto window = BareWindow(def);
    window->show();
    Settle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    window.reset();
    Settle();
  }
}

void Open_Editor(benchmark::State& state) {
  const Loaded& loaded = Definition();
  SilentMessages messages;
  NoFiles files;
  for (auto _ : state) {
    SettingEditParams params = ParamsForUse(SettingFileUse::TerminalSystem);
    params.machineName = "VX";
    params.iniPath = "/dev/null";
    SettingEditorModel model(params, loaded.def, nullptr);
    model.Merge(loaded.file);
    const auto start = Clock::now();
    auto window = std::make_unique<SettingEditorDialog>(nullptr, messages, files);
    if (!window->Build(model)) state.SkipWithError("the editor refused the definition");
    window->show();
    Settle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    window.reset();
    Settle();
  }
}

// One change of the list parent of 1,000 dependents in the open window.
void ParentChange_Editor(benchmark::State& state) {
  const Loaded& loaded = Definition();
  SilentMessages messages;
  NoFiles files;
  SettingEditParams params = ParamsForUse(SettingFileUse::TerminalSystem);
  params.iniPath = "/dev/null";
  SettingEditorModel model(params, loaded.def, nullptr);
  model.Merge(loaded.file);
  SettingEditorDialog window(nullptr, messages, files);
  if (!window.Build(model)) state.SkipWithError("the editor refused the definition");
  window.show();
  Settle();
  auto* combo = window.findChild<QComboBox*>(QString::number(model.Item(1).inputId));
  int option = 0;
  for (auto _ : state) {
    option = 1 - option;
    const auto start = Clock::now();
    combo->setCurrentIndex(option);
    emit combo->activated(option);
    Settle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (model.Item(1).value != (option == 0 ? "1" : "0")) state.SkipWithError("the change did not reach the model");
}

}  // namespace
}  // namespace vx::bench

BENCHMARK(vx::bench::Open_BareWidgets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(vx::bench::Open_Editor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(vx::bench::ParentChange_Editor)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_setting_editor needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
