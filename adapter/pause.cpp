/*
 * Runs each pause through the hook when one is set, otherwise through sa_system_pause.
 */
#include "adapter/pause.h"

#include <memory>
#include <mutex>

#include "adapter/transport.h"

namespace {

std::mutex hook_mutex;
std::shared_ptr<const sa_pause_hook_t> hook;  // under hook_mutex

}  // namespace

void sa_set_pause_hook(sa_pause_hook_t h) {
    std::lock_guard lock(hook_mutex);
    hook = h ? std::make_shared<const sa_pause_hook_t>(std::move(h)) : nullptr;
}

void SA_SLEEP(unsigned ms) {
    std::shared_ptr<const sa_pause_hook_t> current;
    {
        // Copied under the lock but called outside it: a long pause holds up no other thread, and
        // a replaced hook lives until its call returns.
        std::lock_guard lock(hook_mutex);
        current = hook;
    }
    if (current)
        (*current)(ms);
    else
        sa_system_pause(ms);
}
