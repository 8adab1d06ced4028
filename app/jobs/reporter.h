// What a job tells the user, and the one thing it asks. The window implements
// this with its labels, gauge, buttons and message boxes
// (app/window/main_dialog.h); the terminal with lines on standard error, a
// progress bar and a summary (app/terminal/terminal_jobs.h).
//
// Every call comes from the thread that runs the job. An implementation that
// must hand the call to another thread (the window's interface thread) keeps
// the order of the calls, and returns without waiting, except Tell and
// AskDowngrade, which wait for the user and give up on thread_stop.
#pragma once

#include <cstdint>

#include <wx/string.h>

namespace jobs {

class Reporter {
public:
    virtual ~Reporter() = default;

    // The identity lines, as the window shows them ("Model    : Torva
    // Ramsel-Q"); the terminal takes the facts from jobs::Found instead.
    virtual void ModelLine(const wxString& text) = 0;
    virtual void VersionLine(const wxString& text) = 0;
    virtual void SerialLine(const wxString& text) = 0;
    // The status line ("Update Done", "Firmware is newest", ...) and the hint
    // line below it (why, or what to do next; often empty).
    virtual void StatusLine(const wxString& text) = 0;
    virtual void HintLine(const wxString& text) = 0;

    // Whether an update, or a new search, may be started now.
    virtual void OfferUpdate(bool offered) = 0;
    virtual void OfferSearch(bool offered) = 0;
    // The update's end: "Update Done" or "Update Fail" on the status line,
    // and no update on offer until a search offers one again.
    virtual void UpdateEnded(bool done) = 0;

    // Progress in steps: how many the update has, how many are done.
    virtual void StepsPlanned(int steps) = 0;
    virtual void StepsDone(int steps) = 0;
    // What the update does from now on ("Writing the application").
    virtual void StepBegins(const char* what) = 0;
    // Blocks of the image being written that have gone out, of all its blocks.
    virtual void ImageProgress(uint32_t blocks_sent, uint32_t blocks_total) = 0;

    // A message the user must see (the window shows a box with caption and a
    // wx icon style); returns the answer as wxMessageBox does.
    virtual int Tell(const wxString& text, const wxString& caption, long style) = 0;
    // "Firmware in Adapter is newer version, Are you really want to write to
    // this old version?": true to offer the older release. A stop request
    // counts as No.
    virtual bool AskDowngrade() = 0;

    // The job has ended; nothing above follows for it.
    virtual void JobFinished() = 0;
};

}  // namespace jobs
