#include "platform/events/pending_events.h"

#include <memory>
#include <mutex>

namespace pianzhou::platform {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const std::function<void()>> current_hook;

}  // namespace

void process_pending_events() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = current_hook;
  }
  // Called outside the lock: the hook may run handlers that fetch again.
  if (hook && *hook) (*hook)();
}

void set_process_pending_events_hook(std::function<void()> hook) {
  auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard lock(hook_mutex);
  current_hook = std::move(shared);
}

}  // namespace pianzhou::platform
