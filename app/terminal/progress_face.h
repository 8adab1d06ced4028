// The jobs' reporter of --search and --update on standard error: the facts
// come from jobs::Found and jobs::Updated; what happens meanwhile is shown
// here. On a terminal that can redraw a line (app/terminal/console.h) it is
// one line, redrawn in place: the step, while an image is written a bar
// with the share of it sent, and the time since the start, whose clock a
// thread of the face's own moves on once a second while the job waits (the
// adapter's restart). Anywhere else (a pipe, a file, TERM=dumb) no escape
// sequence and no carriage return: a line per step, and one per tenth of
// each image written.
//
// Every call comes from the thread that runs the job; the clock's thread
// only redraws the line, under the same lock, and never takes a signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/jobs/reporter.h"

namespace terminal_jobs {

class ProgressFace : public jobs::Reporter {
public:
    // allow_older answers the downgrade question.
    ProgressFace(std::FILE* err, bool allow_older);
    ~ProgressFace() override;
    ProgressFace(const ProgressFace&) = delete;
    ProgressFace& operator=(const ProgressFace&) = delete;

    void IdentityShown(const jobs::Identity&) override {}
    void RecordWritten(uint32_t, const std::string&) override {}
    void StatusShown(jobs::Status) override {}
    void HintShown(const jobs::Hint&) override {}
    void OfferUpdate(bool) override {}
    void OfferSearch(bool) override {}
    void UpdateEnded(bool) override;
    void StepsPlanned(int) override {}
    void StepsDone(int) override {}
    void StepBegins(jobs::Step step) override;
    void ImageProgress(uint32_t sent, uint32_t total) override;
    void Notify(const jobs::Notice& notice) override;
    bool AskDowngrade() override;
    void JobFinished() override;

private:
    long Seconds() const;
    std::string Elapsed() const;
    void DrawLocked();
    void EndBarLocked();
    void Tick();
    void StopClock();

    std::FILE* m_err;
    const bool m_redraw;
    const bool m_allowOlder;
    const std::chrono::steady_clock::time_point m_start;

    std::mutex m_mutex;  // guards what follows, and the writes to m_err
    std::string m_step;
    int m_percent = -1;
    int m_tenthsShown = 0;
    bool m_barShown = false;
    long m_drawnSecond = -1;
    bool m_clockStops = false;
    std::condition_variable m_clockWakes;
    std::thread m_clock;
};

}  // namespace terminal_jobs
