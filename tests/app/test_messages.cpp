/*
 * Checks who owns a message's data on its way from sender to receiver. MakeRequest builds a block
 * that holds its payloads through owning pointers, a Message or PostToThread carries the block on,
 * and BlockAs and TakeBlock look at it or take it by type. CountedBlock stands in for a payload
 * and counts its live instances in one static counter. The fixture sets that counter to zero
 * before a test and expects zero afterwards, so a payload left alive fails the test even if its
 * body does not look.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "app/codes.h"

namespace vx {
namespace {

struct CountedBlock : MessageBlock {
  CountedBlock() { ++live; }
  ~CountedBlock() override { --live; }
  static std::atomic<int> live;
};
std::atomic<int> CountedBlock::live{0};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { CountedBlock::live = 0; }
  // Runs after the test body has returned, when its local owning pointers are already destroyed,
  // so a count other than zero means a block was leaked or destroyed twice.
  void TearDown() override { EXPECT_EQ(CountedBlock::live.load(), 0); }
};

TEST_F(MessagesTest, EveryMessageNumberIsPrivateAndDistinct) {
  const std::vector<std::uint32_t> numbers = {
      UM_START_STOP, UM_REQUEST, UM_TIMER_TICK, UM_COLUMN_POPUP, UM_REMOTE_UPDATE_ABORT, UM_CLOSE_MESSAGE_BOX,
      UM_SEND_DATAGRAM, UM_WORKER_QUIT, UM_SET_TARGET, UM_SET_REMOTE_TARGET, UM_NEW_SESSION,
      UM_NEXT_INFO_REQUEST, UM_JOB_FORCE_CLOSE, UM_JOB_RESTART, UM_JOB_READ_SETTINGS, UM_JOB_WRITE_SETTINGS,
      UM_JOB_WRITE_BOOT, UM_JOB_WRITE_APP, UM_JOB_REMOTE_WRITE, UM_JOB_INITIAL_SETUP, UM_JOB_SCHED_WRITE,
      UM_JOB_SCHED_READ, UM_JOB_SCHED_FIRMWARE, UM_DATAGRAM_IN, UM_DONE_FORCE_CLOSE, UM_DONE_RESTART,
      UM_DONE_READ_SETTINGS, UM_DONE_WRITE_SETTINGS, UM_DONE_WRITE_BOOT, UM_DONE_WRITE_APP,
      UM_DONE_REMOTE_WRITE, UM_DONE_INITIAL_SETUP, UM_DONE_SCHED_WRITE, UM_DONE_SCHED_READ,
      UM_DONE_SCHED_FIRMWARE, UM_REMOTE_REQUEST_IN, UM_NEXT_REMOTE_REQUEST, UM_LOG_OPERATION, UM_LOG_ERROR};
  // The set drops duplicates: two equal numbers would make it one element smaller than the vector.
  // The list is kept by hand, so a new message number is covered only once it is added here.
  EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), numbers.size());
  for (auto n : numbers) EXPECT_GE(n, 0x400u) << std::hex << n;  // above the system's own numbers
  EXPECT_EQ(UM_START_STOP, 0x2900u);
  EXPECT_EQ(UM_LOG_ERROR, 0x5341u);
}

TEST_F(MessagesTest, DestroyingARequestBlockDestroysEveryPayload) {
  auto request = MakeRequest(5, RequestKind::kWriteSystem, true);
  // Passing true as the third argument gives the request a target list; the two-argument call in
  // the next test leaves it null. ASSERT stops here because the following lines dereference the
  // pointer.
  ASSERT_NE(request->targets, nullptr);
  EXPECT_EQ(request->sender, 5u);
  EXPECT_EQ(request->targets->done, 0);
  for (int i = 0; i < 3; ++i) {
    TargetRecord record;
    record.termId = "T" + std::to_string(i);
    record.localPaths[5] = "Data/Sys/x.ini";
    request->targets->Add(std::move(record));
  }
  request->progress = std::make_unique<ProgressRecord>("", 0, 3);
  request->timer = std::make_unique<TimerRecord>(9, 0x101, 900);
  request->extra = std::make_unique<CountedBlock>();
  request->remoteRequest = std::make_unique<CountedBlock>();
  EXPECT_EQ(request->targets->size(), 3u);
  EXPECT_EQ(request->targets->targets[2]->termId, "T2");
  // Two, for extra and remoteRequest. The progress and timer payloads are not counted blocks and
  // do not show in this number.
  EXPECT_EQ(CountedBlock::live.load(), 2);

  // Through the message, as every receiver's loop does it.
  Message msg;
  msg.number = UM_REQUEST;
  msg.block = std::move(request);
  // The block is destroyed through a MessageBlock pointer, so this relies on the virtual
  // destructor of the base to reach the members of RequestBlock.
  msg.block.reset();
  EXPECT_EQ(CountedBlock::live.load(), 0);
}

TEST_F(MessagesTest, APayloadMovedOutSurvivesItsBlock) {
  auto request = MakeRequest(1, RequestKind::kRemoteLookup);
  EXPECT_EQ(request->targets, nullptr);
  request->remoteRequest = std::make_unique<CountedBlock>();
  // The move leaves the member null, so destroying the request below has nothing to delete there
  // and the count stays at 1.
  std::unique_ptr<MessageBlock> kept = std::move(request->remoteRequest);
  request.reset();
  EXPECT_EQ(CountedBlock::live.load(), 1);
  kept.reset();
}

TEST_F(MessagesTest, TakeBlockTakesOnlyTheExpectedKind) {
  Message msg;
  msg.block = std::make_unique<TextBlock>("VX-100");
  EXPECT_EQ(BlockAs<RequestBlock>(msg), nullptr);
  // A failed take must not empty the message, otherwise the block would be lost to its receiver;
  // the next check proves it is still there.
  EXPECT_EQ(TakeBlock<RequestBlock>(msg), nullptr);
  ASSERT_NE(msg.block, nullptr) << "a block of another kind stays for the loop to destroy";
  auto text = TakeBlock<TextBlock>(msg);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "VX-100");
  EXPECT_EQ(msg.block, nullptr);
  EXPECT_EQ(TakeBlock<TextBlock>(msg), nullptr) << "an empty message gives nothing";
}

TEST_F(MessagesTest, TargetRecordStartsUnprocessedAndCopiesWhole) {
  TargetRecord record;
  EXPECT_EQ(record.status, SessionError::kCancelled);
  record.termId = "端末0001";
  record.ipAddress = 0x0100007f;
  record.fileCount = 2;
  record.terminalNames[1] = "vex_user.ini";
  TargetRecord copy = record;  // a kind 5 answer carries a copy of the target
  // Changing only the copy shows that the two records share no state: the original keeps 7, the
  // value of kCancelled.
  copy.status = 0;
  EXPECT_EQ(copy.termId, "端末0001");
  EXPECT_EQ(copy.terminalNames[1], "vex_user.ini");
  EXPECT_EQ(record.status, 7);
}

TEST_F(MessagesTest, ARequestTravelsToTheUiWithItsPayloadsAndComesBackChanged) {
  // The manager answers a batch by returning the same block with the answer kind.
  MessageRouter router;
  ThreadId ui = router.NewThreadId();
  router.SetUiThreadId(ui);
  std::unique_ptr<MessageBlock> received;
  // The sink takes the block out of the message, which keeps it alive after the call. The test
  // reads received straight after posting, so it depends on the sink having run before
  // PostToThread returns.
  router.SetUiSink([&](Message&& msg) {
    EXPECT_EQ(msg.number, UM_REQUEST);
    received = std::move(msg.block);
  });
  auto request = MakeRequest(2, RequestKind::kRestart, true);
  request->targets->Add(TargetRecord{});
  request->extra = std::make_unique<CountedBlock>();
  // The answer kind comes from the batch job table, so kRestart becomes kRestartDone while the
  // block and its payloads stay the same objects.
  request->kind = FindBatchJob(RequestKind::kRestart)->answerKind;
  request->targets->done = 1;
  ASSERT_TRUE(PostToThread(router, ui, UM_REQUEST, 0, std::move(request)));
  auto* back = dynamic_cast<RequestBlock*>(received.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, RequestKind::kRestartDone);
  EXPECT_EQ(back->targets->done, 1);
  EXPECT_EQ(back->targets->size(), 1u);
  EXPECT_EQ(CountedBlock::live.load(), 1);
  received.reset();
}

}  // namespace
}  // namespace vx
