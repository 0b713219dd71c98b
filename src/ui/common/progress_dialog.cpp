#include "ui/common/progress_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "ui/common/message_bridge.h"

namespace vx {

namespace {

struct KindTexts {
  const char* title;
  const char* operation;
};

constexpr KindTexts kKinds[] = {
    {"端末情報取得", "端末情報取得要求中です。"},
    {"端末再起動", "端末再起動処理中です。"},
    {"保守強制終了", "端末保守強制終了処理中です。"},
    {"システム設定ファイル読み込み", "システム設定ファイル読み込み中です。"},
    {"システム設定ファイル書き込み", "システム設定ファイル書き込み中です。"},
    {"ユーザ設定ファイル読み込み", "ユーザ設定ファイル読み込み中です。"},
    {"ユーザ設定ファイル書き込み", "ユーザ設定ファイル書き込み中です。"},
    {"ブートプログラムバージョンアップ", "ブートプログラム書き込み中です。"},
    {"アプリケーションプログラムバージョンアップ", "アプリケーションプログラム書き込み中です。"},
    {"電話帳読み込み", "電話帳データ読み込み中です。"},
    {"電話帳書き込み", "電話帳データ書き込み中です。"},
    {"端末データ追加", "端末データ追加処理中です。"},
    {"端末データ削除", "端末データ削除処理中です。"},
    {"端末データ削除", "関連ファイルを削除しています。"},
    {"共通ファイル書き込み", "共通ファイル書き込み中です。"},
};

// The window's own texts, kept by kinds that have none of their own.
const char* const kOwnTitle = "処理状況";
const char* const kOwnOperation = "処理中です。";

const char* const kWaitingText =
    "実行中の処理の完了を待っています｡\nこの処理は数分から数十分かかる場合があります｡";

}  // namespace

bool ProgressDialog::TextsFor(int operationKind, QString* title, QString* operation) {
  if (operationKind < 0 || operationKind > kLastKnownKind) return false;
  *title = QString::fromUtf8(kKinds[operationKind].title);
  *operation = QString::fromUtf8(kKinds[operationKind].operation);
  return true;
}

bool ProgressDialog::CanCancel(int operationKind) { return operationKind < 11 || operationKind > 13; }

ProgressDialog::ProgressDialog(AppState& state, MessageBridge& bridge, QWidget* owner)
    : QDialog(owner), m_state(state), m_bridge(bridge) {
  setModal(false);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(QString::fromUtf8(kOwnTitle));
  m_operation = new QLabel(QString::fromUtf8(kOwnOperation), this);
  m_counter = new QLabel(this);
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_status = new QLabel(this);
  m_cancel = new QPushButton(QStringLiteral("中止"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_operation);
  layout->addWidget(m_counter);
  layout->addWidget(m_bar);
  layout->addWidget(m_status);
  layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
  setMinimumWidth(360);
  connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::OnCancel);
}

ProgressDialog::~ProgressDialog() {
  if (m_handle != kNoWindow) m_bridge.UnregisterWindow(m_handle);
}

void ProgressDialog::Open() {
  if (m_handle == kNoWindow) {
    m_handle = m_bridge.RegisterWindow([this](Message& msg) { OnMessage(msg); });
  }
  m_status->clear();
  QString title;
  QString operation;
  if (!TextsFor(m_kind, &title, &operation)) {
    // Never the texts of the operation before.
    title = QString::fromUtf8(kOwnTitle);
    operation = QString::fromUtf8(kOwnOperation);
  }
  setWindowTitle(title);
  m_operation->setText(operation);
  m_cancel->setEnabled(CanCancel(m_kind));
  m_counter->clear();
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  show();
  raise();
}

void ProgressDialog::Destroy() {
  if (m_handle != kNoWindow) {
    m_bridge.UnregisterWindow(m_handle);
    m_handle = kNoWindow;
  }
  hide();
}

void ProgressDialog::SetProgress(long processed, long total) {
  m_counter->setText(QString::asprintf("%ld / %ld  ", processed, total) + QStringLiteral("処理済み"));
  if (processed == 0) {
    m_bar->setRange(0, static_cast<int>(total));
  } else {
    m_bar->setValue(static_cast<int>(processed));
  }
}

void ProgressDialog::OnMessage(Message& msg) {
  if (msg.number != UM_REQUEST) return;
  auto* request = BlockAs<RequestBlock>(msg);
  if (request == nullptr || request->kind != RequestKind::kProgress || !request->progress) return;
  SetProgress(request->progress->processed, request->progress->total);
}

void ProgressDialog::OnCancel() {
  m_cancel->setEnabled(false);
  m_status->setText(QString::fromUtf8(kWaitingText));
  auto request = MakeRequest(m_state.uiThreadId.load(), RequestKind::kCancel, true);
  request->targets->progressWindow = m_handle;
  m_state.router.PostThreadMessage(m_state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
}

void ProgressDialog::closeEvent(QCloseEvent* e) {
  // The window stays until the operation ends; the list view destroys it.
  e->ignore();
}

void ProgressDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) return;  // no way out but "中止"
  QDialog::keyPressEvent(e);
}

}  // namespace vx
