/*
 * Forwards posts to the router, giving up the block by move, and builds request blocks for such
 * posts.
 */
#include "app/messages.h"

namespace vx {

bool PostToThread(MessageRouter& router, ThreadId id, std::uint32_t number, std::intptr_t wParam,
                  std::unique_ptr<MessageBlock> block, std::intptr_t lParam) {
  return router.PostToThread(id, number, wParam, std::move(block), lParam);
}

std::unique_ptr<RequestBlock> MakeRequest(ThreadId sender, std::int32_t kind, bool withTargets) {
  auto request = std::make_unique<RequestBlock>(sender, kind);
  // Without the flag, targets stays null rather than an empty list.
  if (withTargets) request->targets = std::make_unique<TargetList>();
  return request;
}

}  // namespace vx
