// How the worker thread changes the dialog.
//
// Widgets may only be touched on the interface (main) thread, and the dialog
// must see the worker's changes in the order the worker makes them. So every
// change the worker wants goes through RunOnUiThread, and every message box
// it needs through ShowMessageBoxForWorker:
//
// - Called on the interface thread, both act at once (so the same code serves
//   button handlers and the worker).
// - Called on any other thread, RunOnUiThread queues the call on `owner` with
//   CallAfter and returns without waiting. Calls queued on one owner, and the
//   thread events queued to it with QueueEvent, run on the interface thread in
//   the order they were issued.
// - A queued call belongs to its owner's event queue: if the owner is
//   destroyed first, the call is discarded and never runs. Hence a call may
//   capture the owner (the dialog) itself, but nothing that dies sooner.
// - ShowMessageBoxForWorker queues the box and blocks the calling thread,
//   polling every 10 ms, until the box is dismissed, and returns its answer
//   (wxOK, wxYES, wxNO, wxCANCEL as wxMessageBox does). The wait also ends when
//   thread_stop is set: it then returns kNoAnswer at once, whether the box was
//   still queued, is showing, or never will be; an answer given later is
//   dropped. The box and the waiter share their state (shared_ptr), so neither
//   side is left pointing at freed memory whichever finishes first.
//
// The dialog makes this safe by its destructor: it sets thread_stop and waits
// for the worker to end before any of its members go away, and it keeps the
// interface thread while it waits. A worker must therefore never wait for the
// interface thread in any other way than these calls (or by polling with a
// thread_stop check of its own).
#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/window.h>

namespace ui_thread {

// What ShowMessageBoxForWorker returns when the wait ended on thread_stop;
// not wxYES, so a question left unanswered counts as No.
constexpr int kNoAnswer = wxCANCEL;

// How often a worker waiting for a message box looks for its answer.
constexpr unsigned kAnswerPollMs = 10;

// Runs fn on the interface thread: now if called there, else queued on owner.
void RunOnUiThread(wxEvtHandler& owner, std::function<void()> fn);

// wxMessageBox(text, caption, style, parent) on the interface thread, queued
// on owner when called from another thread; blocks until answered or until
// thread_stop is set (then kNoAnswer). parent may be null; if not, it must
// live as long as owner (usually it is owner).
int ShowMessageBoxForWorker(wxEvtHandler& owner, wxWindow* parent, const wxString& text,
                            const wxString& caption, long style);

}  // namespace ui_thread
