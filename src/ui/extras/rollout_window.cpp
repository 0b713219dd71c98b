/*
 * Lets the user set up, start, watch and stop a staged rollout. Changes to the kind, file, targets
 * or wave sizes go through Replan, which rebuilds a preview plan; StartClicked checks the input,
 * asks, saves the parameters and hands a newly made plan to the start action. The window runs no
 * rollout itself: its buttons call the supplied actions, and the state comes back through Apply,
 * whose stored snapshot decides which buttons work and whether the window may close.
 */
#include "ui/extras/rollout_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include "app/message_service.h"
#include "engine/firmware_registration.h"
#include "ui/common/file_dialog_service.h"
#include "ui/extras/rollout_selection.h"
#include "ui/list/terminal_view.h"

namespace vx {

namespace {

const char kTitle[] = "段階ロールアウト";
const char kCaption[] = "段階ロールアウト";
const char kStartCaption[] = "段階ロールアウト開始確認";
const char kStartQuestion[] = "段階ロールアウトを開始します。\nよろしいですか？";
const char kRegisteredWarning[] =
    "自動更新ファームウェア登録（Config\\FirmFilePath.ini）に同じファームウェアが登録されています。\n"
    "更新を自ら要求する端末には、段階ロールアウトを経ずにこのファームウェアが書き込まれます。\n"
    "このまま続けてもよろしいですか？";
const char kNoFile[] = "ファームウェアファイルを選択してください。";
const char kNoVersion[] = "ファームウェアファイルの版数を読み取れません。\nファイルを確認してください。";
const char kNoTargets[] = "対象の端末がありません。\n一覧で端末を選択するか、表示条件を確認してください。";
const char kBusy[] = "他の処理の実行中は開始できません。\n終了してから実行してください。";
const char kSaveFailed[] = "Config/Extras.ini に書き込めませんでした。";
const char kBadHours[] = "実行可能時間帯は hh:mm-hh:mm の形式で入力してください（例: 22:00-06:00）。";
const char kCanaryTooLarge[] = "カナリア台数は最大波サイズ以下にしてください。";
const char kCloseRefused[] = "段階ロールアウトの実行中は閉じられません。\n一時停止または中止してから閉じてください。";
const char kFrameNote[] = "段階ロールアウトの実行中は、メイン画面を操作できません。";
// Label and pattern separated by bars and closed by two, the filter form of MFC file dialogs and
// not Qt's own.
const char kProgramFilter[] = "プログラムファイル (*.s)|*.s||";

QPushButton* NewButton(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}

QString TargetLine(const RolloutTarget& t) {
  return QString::fromStdString(t.termId + "  " + t.ip + "  " + t.model);
}

// The flags leave out ItemIsEditable, so a cell can be selected but not changed. The table that
// receives the item through setItem owns it.
QTableWidgetItem* Cell(const QString& text, bool number) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

QString RolloutWaveName(const RolloutWaveRow& wave) {
  // The retry flag is tested before the number, so a retry wave never takes the canary's name.
  // Wave 3 reads "3", or "3 (再試行)" as the retry wave.
  if (wave.retryWave) return QStringLiteral("%1 (再試行)").arg(wave.wave);
  if (wave.wave == 1) return QStringLiteral("1 (ｶﾅﾘｱ)");
  return QString::number(wave.wave);
}

// Uses shorter names than the table, because each label has to fit into one bar's slot; the retry
// wave loses its number here.
std::vector<RolloutChartBar> RolloutBars(const std::vector<RolloutWaveRow>& waves) {
  std::vector<RolloutChartBar> bars;
  for (const RolloutWaveRow& w : waves) {
    RolloutChartBar b;
    b.label = w.retryWave ? QStringLiteral("再試行") : w.wave == 1 ? QStringLiteral("ｶﾅﾘｱ")
                                                                   : QStringLiteral("第%1波").arg(w.wave);
    b.phones = w.phones;
    b.matched = w.match;
    b.failed = w.failed;
    // Held phones become the deferred part. What `phones` exceeds the three counts by stays an
    // empty outline in the chart.
    b.deferred = w.held;
    bars.push_back(b);
  }
  return bars;
}

// Fixed HTML text: nothing in it is computed from the ranges or from the stop rule. A change to
// the retry count, the threshold comparison or the minimum sample has to be carried into the
// explanations and the worked examples by hand.
QString RolloutHelpText() {
  return QStringLiteral(
      "<h3>段階ロールアウトの進め方</h3>"
      "<p>対象はウィンドウを開いたとき（または「一覧から取得」）の一覧の選択行、選択がなければ表示中の全行で、"
      "一覧の行の順に並びます。先頭の「カナリア台数」台がカナリア（第1波）、以後の波はそれぞれ前の波の"
      "「拡大率」倍（「最大波サイズ」まで）の台数を順に取ります。すでにファイルの版数を報告している端末は"
      "「対象外（同一版数）」です。各波は1回のファームウェア書込で、その波の全端末の検証結果が出て"
      "「待機(分)」が過ぎてから次の波が始まります。波は「実行可能時間帯」の中でだけ始まり、書込は"
      "「再起動上限(台/分)」を超えないよう分けて行います。</p>"
      "<h3>失敗閾値の計算</h3>"
      "<ul>"
      "<li>失敗は「版数不一致」「応答なし」と、ファイルが届かなかった結果（FTPエラー、タイムアウトなど）です。</li>"
      "<li>使用中（結果1）と他のセッション中（結果2）は失敗ではありません。その端末は延期され、後の波で"
      "最大3回まで再試行されます（波がなくなったら最後に1回再試行の波があります）。それでも使用中の端末は"
      "「保留」となり、<b>保留は失敗に数えません</b>。</li>"
      "<li>失敗率 = ロールアウト全体で累計した失敗台数 ÷ 最終判定の出た台数（一致＋失敗）。</li>"
      "<li>この率が「失敗閾値(%)」を<b>超えた</b>とき（ちょうど同じなら続行）、その波の検証が終わった時点で"
      "「閾値超過により停止」し、以後の書込は一切行いません。</li>"
      "<li>率は、最終判定の出た台数が「最小母数」に達してから適用します。</li>"
      "<li>カナリアが「最小母数」より少ないときは、カナリアの失敗が1台あれば停止します。</li>"
      "</ul>"
      "<h3>計算例（カナリア5台、拡大率4、失敗閾値2%、最小母数5）</h3>"
      "<ul>"
      "<li>カナリア5台のうち1台が応答なし: 1 ÷ 5 = 20% &gt; 2% → カナリアの後で停止（書き込まれたのは5台だけ）。</li>"
      "<li>カナリア5台が一致、第2波20台のうち1台が版数不一致、1台が使用中: 判定の出た台数は 5 + 19 = 24、"
      "失敗は1台で 1 ÷ 24 ≒ 4.2% &gt; 2% → 第2波の検証後に停止。使用中の1台は数えません。</li>"
      "<li>判定の出た台数が50台で失敗1台: 1 ÷ 50 = 2% はちょうど閾値で、超えていないので続行。</li>"
      "<li>判定の出た台数が102台で失敗2台: 2 ÷ 102 ≒ 1.96% → 続行。失敗が3台になると 3 ÷ 103 ≒ 2.9% で停止。</li>"
      "<li>最小母数が10でカナリア5台のうち1台が失敗: カナリアが最小母数より少ないので、1台の失敗で停止。</li>"
      "</ul>"
      "<h3>一時停止・中止・中断</h3>"
      "<p>「一時停止」は書込中の波を最後まで行い、次の波を始めません。「再開」で続きます。「中止」は書込中の"
      "バッチを取り消し（進捗ダイアログの中止と同じ要求）、以後何も始めません。プログラムが途中で終了した"
      "ロールアウトは次に開くと「中断」と表示され、「再開」で続きます。検証済みの端末には二度と書き込まず、"
      "途中で切れた波は未検証の端末だけをもう一度行います。</p>"
      "<p>自動更新ファームウェア登録（Config\\FirmFilePath.ini）に同じファームウェアがあると、更新を自ら要求する"
      "端末はロールアウトを経ずに書き込まれます。開始の前に警告します。</p>");
}

RolloutWindow::RolloutWindow(CTerminalView& view, FileDialogService& files, RolloutWindowActions actions,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_view(view), m_files(files), m_actions(std::move(actions)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setObjectName(QStringLiteral("rolloutWindow"));
  auto* layout = new QVBoxLayout(this);

  // One container for the firmware and parameter groups, so that RefreshButtons can lock all the
  // input with a single call.
  m_setup = new QWidget(this);
  auto* setupLayout = new QHBoxLayout(m_setup);
  setupLayout->setContentsMargins(0, 0, 0, 0);

  // Firmware and targets.
  auto* firmware = new QGroupBox(QStringLiteral("ファームウェアと対象"), m_setup);
  auto* fw = new QGridLayout(firmware);
  fw->addWidget(new QLabel(QStringLiteral("種別"), firmware), 0, 0);
  m_kind = new QComboBox(firmware);
  m_kind->setObjectName(QStringLiteral("kind"));
  // The item data carries the enum value that Replan and ChooseFile read back. SetKind goes by
  // position instead, so boot must stay at index 0 and application at 1.
  m_kind->addItem(QStringLiteral("ﾌﾞｰﾄ"), static_cast<int>(FirmwareTarget::kBoot));
  m_kind->addItem(QStringLiteral("ｱﾌﾟﾘ"), static_cast<int>(FirmwareTarget::kApplication));
  m_kind->setCurrentIndex(1);
  fw->addWidget(m_kind, 0, 1);
  fw->addWidget(new QLabel(QStringLiteral("ファイル"), firmware), 1, 0);
  m_file = new QLineEdit(firmware);
  m_file->setObjectName(QStringLiteral("file"));
  // Not typed into: a path comes in through SetFile, which also replans, so the plan cannot fall
  // behind the text shown.
  m_file->setReadOnly(true);
  m_file->setMinimumWidth(260);
  fw->addWidget(m_file, 1, 1);
  auto* browse = NewButton("参照...", "browse", firmware);
  fw->addWidget(browse, 1, 2);
  fw->addWidget(new QLabel(QStringLiteral("期待版数"), firmware), 2, 0);
  m_expected = new QLabel(firmware);
  m_expected->setObjectName(QStringLiteral("expected"));
  fw->addWidget(m_expected, 2, 1, 1, 2);
  fw->addWidget(new QLabel(QStringLiteral("対象"), firmware), 3, 0);
  m_targetCount = new QLabel(firmware);
  m_targetCount->setObjectName(QStringLiteral("targetCount"));
  fw->addWidget(m_targetCount, 3, 1);
  m_retake = NewButton("一覧から取得", "retake", firmware);
  fw->addWidget(m_retake, 3, 2);
  fw->addWidget(new QLabel(QStringLiteral("対象外（同一版数）"), firmware), 4, 0, 1, 3);
  m_skipped = new QListWidget(firmware);
  m_skipped->setObjectName(QStringLiteral("skipped"));
  m_skipped->setMaximumHeight(90);
  fw->addWidget(m_skipped, 5, 0, 1, 3);
  setupLayout->addWidget(firmware, 3);

  // Parameters.
  auto* params = new QGroupBox(QStringLiteral("パラメータ"), m_setup);
  auto* grid = new QGridLayout(params);
  // Puts a label and a spin box side by side and returns the box. The box enforces the range,
  // which is why EnteredParams checks no single number against its limits.
  auto add = [&](const char* label, const char* name, RolloutRange range, int row, int column) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), params), row, column);
    auto* spin = new QSpinBox(params);
    spin->setObjectName(QString::fromUtf8(name));
    spin->setRange(range.low, range.high);
    grid->addWidget(spin, row, column + 1);
    return spin;
  };
  m_canary = add("カナリア台数", "canarySize", kCanarySizeRange, 0, 0);
  m_growth = add("拡大率", "growthFactor", kGrowthFactorRange, 1, 0);
  m_maxWave = add("最大波サイズ", "maxWave", kMaxWaveRange, 2, 0);
  m_restarts = add("再起動上限(台/分)", "restartsPerMinute", kRestartsPerMinuteRange, 3, 0);
  m_failPercent = add("失敗閾値(%)", "failPercent", kFailPercentRange, 0, 2);
  m_minSample = add("最小母数", "minSample", kMinSampleRange, 1, 2);
  m_soak = add("待機(分)", "soakMinutes", kSoakMinutesRange, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("実行可能時間帯"), params), 3, 2);
  m_hours = new QLineEdit(params);
  m_hours->setObjectName(QStringLiteral("hours"));
  m_hours->setPlaceholderText(QStringLiteral("hh:mm-hh:mm"));
  grid->addWidget(m_hours, 3, 3);
  m_waveSizes = new QLabel(params);
  m_waveSizes->setObjectName(QStringLiteral("waveSizes"));
  m_waveSizes->setWordWrap(true);
  grid->addWidget(m_waveSizes, 4, 0, 1, 4);
  setupLayout->addWidget(params, 2);
  layout->addWidget(m_setup);

  // State, progress, the stop and the frame note.
  auto* status = new QHBoxLayout;
  m_state = new QLabel(this);
  m_state->setObjectName(QStringLiteral("state"));
  QFont bold = m_state->font();
  bold.setBold(true);
  m_state->setFont(bold);
  status->addWidget(m_state);
  m_progress = new QLabel(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  status->addWidget(m_progress, 1);
  layout->addLayout(status);
  m_frameNote = new QLabel(QString::fromUtf8(kFrameNote), this);
  m_frameNote->setObjectName(QStringLiteral("frameNote"));
  m_frameNote->hide();
  layout->addWidget(m_frameNote);
  m_stopText = new QLabel(this);
  m_stopText->setObjectName(QStringLiteral("stopText"));
  m_stopText->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  m_stopText->hide();
  layout->addWidget(m_stopText);
  m_failing = new QListWidget(this);
  m_failing->setObjectName(QStringLiteral("failingPhones"));
  m_failing->setMaximumHeight(80);
  m_failing->hide();
  layout->addWidget(m_failing);

  // Waves: the table and the chart; the help on its own tab.
  auto* tabs = new QTabWidget(this);
  auto* split = new QSplitter(Qt::Horizontal);
  // Apply fills these seven columns by index, so the header labels, the count here and the cells
  // there have to change together.
  m_waves = new QTableWidget(0, 7, split);
  m_waves->setObjectName(QStringLiteral("waves"));
  m_waves->setHorizontalHeaderLabels({QStringLiteral("波"), QStringLiteral("台数"), QStringLiteral("書込"),
                                      QStringLiteral("一致"), QStringLiteral("失敗"), QStringLiteral("保留"),
                                      QStringLiteral("状態")});
  m_waves->verticalHeader()->hide();
  m_waves->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_waves->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_waves->horizontalHeader()->setStretchLastSection(true);
  m_chart = new RolloutChart(split);
  split->addWidget(m_waves);
  split->addWidget(m_chart);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  tabs->addTab(split, QStringLiteral("波"));
  m_help = new QTextBrowser(tabs);
  m_help->setObjectName(QStringLiteral("help"));
  m_help->setHtml(RolloutHelpText());
  tabs->addTab(m_help, QStringLiteral("説明"));
  layout->addWidget(tabs, 1);

  auto* buttons = new QHBoxLayout;
  m_start = NewButton("開始", "start", this);
  m_pause = NewButton("一時停止", "pause", this);
  m_resume = NewButton("再開", "resume", this);
  m_abort = NewButton("中止", "abort", this);
  auto* close = NewButton("閉じる", "close", this);
  buttons->addWidget(m_start);
  buttons->addWidget(m_pause);
  buttons->addWidget(m_resume);
  buttons->addWidget(m_abort);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(browse, &QPushButton::clicked, this, &RolloutWindow::ChooseFile);
  connect(m_retake, &QPushButton::clicked, this, &RolloutWindow::TakeTargets);
  connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
    // Another kind is another file: the file is chosen again.
    m_file->clear();
    // No signal of the file field is connected, so clearing it does not replan by itself. With the
    // empty path the expected version goes blank too.
    Replan();
  });
  // Of the numeric parameters, only these three go into the preview; the rest are read when the
  // rollout starts.
  for (QSpinBox* spin : {m_canary, m_growth, m_maxWave})
    connect(spin, &QSpinBox::valueChanged, this, &RolloutWindow::Replan);
  connect(m_start, &QPushButton::clicked, this, &RolloutWindow::StartClicked);
  connect(m_pause, &QPushButton::clicked, this, [this] {
    if (m_actions.pause) m_actions.pause();
  });
  connect(m_resume, &QPushButton::clicked, this, [this] {
    // An inactive rollout does not hold the main frame, so a disabled frame then means that
    // another operation has it. An active one disabled the frame itself, and the same test would
    // refuse it wrongly.
    if (!RolloutActive(m_snapshot.state) && !m_view.FrameEnabled()) {
      m_view.Messages().AppMessageBox(1, 2, kBusy, kCaption, MB_ICONEXCLAMATION | MB_OK);
      return;
    }
    if (m_actions.resume) m_actions.resume();
  });
  connect(m_abort, &QPushButton::clicked, this, [this] {
    if (m_actions.abort) m_actions.abort();
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  // The saved parameters go in before the targets are taken, so the last preview is made from
  // both. The default snapshot then puts labels, table and buttons into a defined state until the
  // owner applies a real one.
  ShowParams(LoadRolloutParams(m_view.State().programFolder));
  TakeTargets();
  Apply(RolloutSnapshot{});
  resize(980, 640);
}

// Replaces the earlier copy of the rows completely. m_fromSelection only chooses the wording
// beside the count.
void RolloutWindow::TakeTargets() {
  RolloutTargets taken = TakeRolloutTargets(m_view);
  m_rows = std::move(taken.rows);
  m_fromSelection = taken.fromSelection;
  Replan();
}

void RolloutWindow::SetKind(FirmwareTarget which) {
  // Goes through the combo box so that its change handler clears the file; a caller that sets both
  // must therefore set the kind first. Choosing the kind already shown emits no change and keeps
  // the file.
  m_kind->setCurrentIndex(which == FirmwareTarget::kBoot ? 0 : 1);
}

void RolloutWindow::ChooseFile() {
  const bool boot = m_kind->currentData().toInt() == static_cast<int>(FirmwareTarget::kBoot);
  OpenFileRequest request;
  // Joined without a separator, so programFolder has to end with one.
  request.initialName = m_view.State().programFolder + (boot ? "Boot/*.s" : "Apli/*.s");
  request.defaultExtension = "s";
  request.filter = kProgramFilter;
  request.hideReadOnly = true;
  const std::optional<std::string> path = m_files.OpenFile(request);
  if (!path || path->empty()) return;  // the file stays as it was
  SetFile(*path);
}

// The path is not checked here. If the plan finds no version for it, Replan shows that in place of
// the expected version, and StartClicked refuses to go on.
void RolloutWindow::SetFile(const std::string& path) {
  m_file->setText(QString::fromStdString(path));
  Replan();
}

// A value outside a spin box's range is cut to the nearest limit without notice. A new canary
// size, growth factor or maximum wave also triggers Replan through the connected signals, so the
// preview may be rebuilt several times here.
void RolloutWindow::ShowParams(const RolloutParams& p) {
  m_canary->setValue(p.canarySize);
  m_growth->setValue(p.growthFactor);
  m_maxWave->setValue(p.maxWave);
  m_failPercent->setValue(p.failPercent);
  m_minSample->setValue(p.minSample);
  m_soak->setValue(p.soakMinutes);
  m_hours->setText(QString::fromStdString(RolloutHoursText(p.hoursStart, p.hoursEnd)));
  m_restarts->setValue(p.restartsPerMinute);
}

// On the first failed check this returns nullopt and sets `error` to the text to show; on success
// `error` is left alone. Only the hours' format and the relation between canary and maximum wave
// are tested.
std::optional<RolloutParams> RolloutWindow::EnteredParams(std::string& error) const {
  RolloutParams p;
  p.canarySize = m_canary->value();
  p.growthFactor = m_growth->value();
  p.maxWave = m_maxWave->value();
  p.failPercent = m_failPercent->value();
  p.minSample = m_minSample->value();
  p.soakMinutes = m_soak->value();
  p.restartsPerMinute = m_restarts->value();
  if (!ParseRolloutHours(m_hours->text().trimmed().toStdString(), p.hoursStart, p.hoursEnd)) {
    error = kBadHours;
    return std::nullopt;
  }
  // Equal sizes pass: canary 5 with maximum 5 is accepted, 6 with 5 is refused.
  if (p.canarySize > p.maxWave) {
    error = kCanaryTooLarge;
    return std::nullopt;
  }
  return p;
}

void RolloutWindow::Replan() {
  const FirmwareTarget which = static_cast<FirmwareTarget>(m_kind->currentData().toInt());
  // The parameters not set below keep their defaults, so this plan serves the preview and the
  // checks; the one that is started is made again in StartClicked.
  RolloutParams params;
  params.canarySize = m_canary->value();
  params.growthFactor = m_growth->value();
  // The canary can exceed the maximum while the user is still changing values. The preview raises
  // the maximum instead of failing: canary 8 and maximum 5 are planned with 8, although
  // StartClicked would refuse the pair.
  params.maxWave = std::max(m_maxWave->value(), m_canary->value());
  m_plan = PlanRollout(m_rows, which, m_file->text().toStdString(), params);
  if (m_file->text().isEmpty()) {
    m_expected->setText(QString());
  } else {
    // A chosen file with an empty expected version is one whose version could not be read.
    m_expected->setText(m_plan.expected.empty() ? QStringLiteral("（読み取れません）")
                                                : QString::fromStdString(m_plan.expected));
  }
  // Counts the phones the plan will write to; those left out for already having the version are
  // listed separately below.
  m_targetCount->setText(QStringLiteral("%1 %2 台").arg(m_fromSelection ? QStringLiteral("選択中の")
                                                                       : QStringLiteral("表示中の"))
                             .arg(m_plan.targets.size()));
  m_skipped->clear();
  for (const RolloutTarget& t : m_plan.skipped) m_skipped->addItem(TargetLine(t));
  QStringList sizes;
  for (int n : m_plan.waveSizes) sizes << QString::number(n);
  // Sizes 5 and 20 read "波の台数: 5, 20"; a plan without waves clears the line.
  m_waveSizes->setText(sizes.isEmpty() ? QString() : QStringLiteral("波の台数: ") + sizes.join(QStringLiteral(", ")));
}

// Tests the input first, then the file, its version, the targets and the frame, and only then asks
// the user. Each refusal returns before anything is saved or started, so a cancelled start leaves
// the parameters file as it was.
void RolloutWindow::StartClicked() {
  MessageService& messages = m_view.Messages();
  std::string error;
  const std::optional<RolloutParams> params = EnteredParams(error);
  if (!params) {
    messages.AppMessageBox(1, 1, error, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // Brings m_plan in line with the fields before the checks below read it. The rows are still
  // those of the last TakeTargets; the list is not read again.
  Replan();
  if (m_file->text().isEmpty()) {
    messages.AppMessageBox(1, 1, kNoFile, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  if (m_plan.expected.empty()) {
    messages.AppMessageBox(1, 2, kNoVersion, kCaption, MB_ICONSTOP | MB_OK);
    return;
  }
  // Also the case when rows were taken but the plan put each of them among the skipped phones.
  if (m_plan.targets.empty()) {
    messages.AppMessageBox(1, 2, kNoTargets, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // Tested before the questions, so the user is not asked to confirm a start that cannot happen.
  if (!m_view.FrameEnabled()) {
    messages.AppMessageBox(1, 2, kBusy, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // The warning box opens only if the same firmware is registered, because && stops at a false
  // left side. No is the default button, and an answer other than yes ends the start.
  if (FirmwareRegisteredForSelfUpdate(m_view.State().programFolder, m_plan.which, m_plan.filePath) &&
      messages.AppMessageBox(560, 3, kRegisteredWarning, kCaption, MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2) !=
          IDYES) {
    return;
  }
  if (messages.AppMessageBox(330, 2, kStartQuestion, kStartCaption, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  // The boxes' event loops may have let something else take the frame.
  if (!m_view.FrameEnabled()) {
    messages.AppMessageBox(1, 2, kBusy, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // A failed save is reported but does not stop the start: the rollout runs with the entered
  // values, which are then missing at the next opening of the window.
  if (!SaveRolloutParams(m_view.State().programFolder, *params))
    messages.AppMessageBox(1, 1, kSaveFailed, kCaption, MB_ICONEXCLAMATION | MB_OK);
  // Planned again with the checked parameters, since m_plan was made with defaults for the fields
  // the preview ignores. Kind and path come from m_plan, so both plans concern the same file.
  RolloutPlan plan = PlanRollout(m_rows, m_plan.which, m_plan.filePath, *params);
  // A refusal shows the text the action left in `error`. After a successful start nothing is
  // updated here; the new state comes in through Apply.
  if (!m_actions.start || !m_actions.start(plan, *params, error))
    messages.AppMessageBox(1, 1, error, kCaption, MB_ICONEXCLAMATION | MB_OK);
}

void RolloutWindow::Apply(const RolloutSnapshot& s) {
  // Stored before anything else, because RefreshButtons at the end, and later ShowBatchProgress,
  // the resume button and closeEvent, decide by this copy.
  m_snapshot = s;
  const bool active = RolloutActive(s.state);
  // A text supplied with the snapshot wins over the general name of the state.
  m_state->setText(QString::fromStdString(s.stateText.empty() ? RolloutStateText(s.state) : s.stateText));
  m_frameNote->setVisible(active);
  // Must come before the note is written further down, so that a note still shows for an inactive
  // rollout. While one is active and has no note, the last batch progress stays in place.
  if (!active) m_progress->clear();
  const bool threshold = s.state == RolloutState::kThreshold;
  m_stopText->setText(threshold ? QString::fromUtf8(RolloutStateText(RolloutState::kThreshold)) : QString());
  m_stopText->setVisible(threshold);
  m_failing->clear();
  for (const std::string& line : s.failingPhones) m_failing->addItem(QString::fromStdString(line));
  // The list appears only for a stop by threshold that names phones; in other states it is filled
  // but stays hidden.
  m_failing->setVisible(threshold && !s.failingPhones.empty());
  if (!s.note.empty()) m_progress->setText(QString::fromStdString(s.note));

  // Surplus rows vanish with their items, and setItem deletes the item it replaces, so repeated
  // snapshots do not pile up cells.
  m_waves->setRowCount(static_cast<int>(s.waves.size()));
  for (std::size_t i = 0; i < s.waves.size(); ++i) {
    const RolloutWaveRow& w = s.waves[i];
    const int row = static_cast<int>(i);
    m_waves->setItem(row, 0, Cell(RolloutWaveName(w), false));
    m_waves->setItem(row, 1, Cell(QString::number(w.phones), true));
    m_waves->setItem(row, 2, Cell(QString::number(w.written), true));
    m_waves->setItem(row, 3, Cell(QString::number(w.match), true));
    m_waves->setItem(row, 4, Cell(QString::number(w.failed), true));
    m_waves->setItem(row, 5, Cell(QString::number(w.held), true));
    m_waves->setItem(row, 6, Cell(QString::fromUtf8(RolloutWaveStateText(w.state)), false));
  }
  m_waves->resizeColumnsToContents();
  const bool shownRollout = s.id != 0;
  // A rollout on show keeps the threshold it was started with, even if the field now holds another
  // value. With id 0 the field's value is used.
  m_chart->SetBars(RolloutBars(s.waves), shownRollout ? s.params.failPercent : m_failPercent->value());
  RefreshButtons();
}

void RolloutWindow::ShowBatchProgress(int total, int processed) {
  // A progress signal that arrives after the rollout has left its active states would otherwise
  // write over the text that Apply cleared or set.
  if (!RolloutActive(m_snapshot.state)) return;
  // The wave number comes from the last snapshot, the counts from the running batch: wave 2 with 7
  // of 20 phones done reads "第2波: 7台／20台完了".
  m_progress->setText(QStringLiteral("第%1波: %2台／%3台完了").arg(m_snapshot.currentWave).arg(processed).arg(total));
}

void RolloutWindow::RefreshButtons() {
  const RolloutState st = m_snapshot.state;
  const bool active = RolloutActive(st);
  const bool interrupted = st == RolloutState::kInterrupted;
  const bool paused = st == RolloutState::kPaused;
  // Paused and interrupted rollouts lock the input and the start button as well, though they are
  // not active: they wait to be resumed or aborted, and a second rollout must not be set up over
  // them.
  m_setup->setEnabled(!active && !interrupted && !paused);
  m_start->setEnabled(!active && !interrupted && !paused);
  m_pause->setEnabled(st == RolloutState::kRunning);
  m_resume->setEnabled(paused || interrupted);
  // Abort stays available while a pause is still pending, when the pause button is already off.
  m_abort->setEnabled(st == RolloutState::kRunning || st == RolloutState::kPausing || paused || interrupted);
}

void RolloutWindow::closeEvent(QCloseEvent* event) {
  // Only an active rollout keeps the window open. Otherwise it may close without losing the
  // rollout, because RolloutCommand keeps the controller and gives its snapshot to the next
  // window.
  if (RolloutActive(m_snapshot.state)) {
    event->ignore();
    m_view.Messages().AppMessageBox(1, 2, kCloseRefused, kCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace vx
