/*
 * Passes work from other threads to the owner's event queue; on the interface thread it runs
 * directly. A message box's answer comes back through shared atomics that the waiting worker
 * polls. Setting thread_stop ends that wait, not the box.
 */
#include "app/window/ui_thread.h"

#include <atomic>
#include <memory>

#include <wx/thread.h>

#include "adapter/globals.h"
#include "adapter/transport.h"

namespace ui_thread {

namespace {

// Shared by the waiting worker and the queued box: whichever side is done
// last frees it.
struct PendingAnswer {
    std::atomic<int> answer{kNoAnswer};
    std::atomic<bool> answered{false};
};

}  // namespace

void RunOnUiThread(wxEvtHandler& owner, std::function<void()> fn) {
    if (wxThread::IsMain()) {
        fn();
        return;
    }
    owner.CallAfter(std::move(fn));
}

int ShowMessageBoxForWorker(wxEvtHandler& owner, wxWindow* parent, const wxString& text,
                            const wxString& caption, long style) {
    // Queuing here would block the very thread that must show the box.
    if (wxThread::IsMain()) return wxMessageBox(text, caption, style, parent);

    auto pending = std::make_shared<PendingAnswer>();
    owner.CallAfter([pending, parent, text, caption, style] {
        pending->answer.store(wxMessageBox(text, caption, style, parent));
        // Set after the answer, so a waiter that sees true reads the box's result, not the initial
        // kNoAnswer.
        pending->answered.store(true);
    });
    while (!pending->answered.load()) {
        if (thread_stop.load()) return kNoAnswer;
        SA_SLEEP(kAnswerPollMs);
    }
    return pending->answer.load();
}

}  // namespace ui_thread
