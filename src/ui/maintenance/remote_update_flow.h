#pragma once
// The list view's side of the terminals' own update requests: dialog 172
// created on kind 44, its lines on kind 46, its end on kind 45, and "中止"
// (UM_REMOTE_UPDATE_ABORT), which offers to discard the requests that still
// wait for a remote slot. Installed on the maintenance commands' hooks and
// kept by the view.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "platform/message_loop.h"
#include "ui/maintenance/remote_update_dialog.h"

namespace vx {

class CTerminalView;
class MaintenanceCommands;
class MessageBridge;
struct TextLinesBlock;
struct TerminalRequestRecord;

class RemoteUpdateFlow : public QObject {
  Q_OBJECT
 public:
  // Asks the discard question; the open question's handle is kept in `slot`
  // so that kind 45 can close it. Returns IDYES or IDNO.
  using DiscardQuestion = std::function<int(WindowHandle* slot)>;
  // The pending requests of the communication manager: count, and take all to
  // discard (each discarded terminal's result is stored as cancelled).
  struct PendingAccess {
    std::function<int()> count;
    std::function<std::vector<std::unique_ptr<TerminalRequestRecord>>()> discard;
  };

  RemoteUpdateFlow(CTerminalView& view, MaintenanceCommands& commands, MessageBridge& bridge);
  ~RemoteUpdateFlow() override;

  // The communication manager's pending list; until it is set, nothing is pending.
  void SetPendingAccess(PendingAccess pending) { m_pending = std::move(pending); }

  void SetDiscardQuestion(DiscardQuestion question) { m_question = std::move(question); }

  RemoteUpdateDialog* Dialog() const { return m_dialog; }
  bool QuestionOpen() const { return m_questionHandle != kNoWindow; }

  // The notifications and the abort, as the hooks call them.
  void OnBegin();
  void OnFinished();
  void OnLines(TextLinesBlock& lines);
  void OnAbort();

 private:
  void DestroyDialog();
  void StoreDiscarded(const std::vector<std::unique_ptr<TerminalRequestRecord>>& discarded);

  CTerminalView& m_view;
  MessageBridge& m_bridge;
  PendingAccess m_pending;
  DiscardQuestion m_question;
  QPointer<RemoteUpdateDialog> m_dialog;
  WindowHandle m_questionHandle = kNoWindow;
  // Kind 45 came while the question was open: the dialog goes once it is answered.
  bool m_finishedWhileAsking = false;
};

}  // namespace vx
