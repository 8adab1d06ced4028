#include "app/terminal/progress_face.h"

#include <algorithm>

#include <wx/defs.h>

#include "adapter/globals.h"
#include "app/terminal/console.h"
#include "app/terminal/stop_signals.h"
#include "app/terminal/terminal_words.h"

namespace terminal_jobs {

namespace {

constexpr int kBarWidth = 24;
// The least room a bar is drawn in; below it the share goes without one.
constexpr int kLeastBar = 8;

}  // namespace

ProgressFace::ProgressFace(std::FILE* err, bool allow_older)
    : m_err(err), m_redraw(console::CanRedraw(err)), m_allowOlder(allow_older),
      m_start(std::chrono::steady_clock::now()) {}

ProgressFace::~ProgressFace() {
    StopClock();
    const std::lock_guard lock(m_mutex);
    EndBarLocked();
}

long ProgressFace::Seconds() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_start).count());
}

std::string ProgressFace::Elapsed() const {
    const long s = Seconds();
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void ProgressFace::StepBegins(jobs::Step step) {
    const std::string what = terminal_words::Step(step);
    const std::lock_guard lock(m_mutex);
    m_step = what;
    m_percent = -1;
    m_tenthsShown = 0;
    if (m_redraw) {
        DrawLocked();
    } else {
        std::fprintf(m_err, "[%s] %s\n", Elapsed().c_str(), what.c_str());
        std::fflush(m_err);
    }
}

void ProgressFace::ImageProgress(uint32_t sent, uint32_t total) {
    if (total == 0) return;
    const int percent = static_cast<int>(uint64_t{sent} * 100 / total);
    const std::lock_guard lock(m_mutex);
    if (m_redraw) {
        if (percent == m_percent) return;
        m_percent = percent;
        DrawLocked();
        return;
    }
    // A line as each tenth is reached, with the share sent then (the image
    // goes out a flash sector at a time, so a tenth may be passed by more).
    const int tenths = percent / 10;
    if (tenths <= m_tenthsShown) return;
    m_tenthsShown = tenths;
    std::fprintf(m_err, "[%s] %s %d%%\n", Elapsed().c_str(), m_step.c_str(), percent);
    std::fflush(m_err);
}

void ProgressFace::Notify(const jobs::Notice& notice) {
    const std::lock_guard lock(m_mutex);
    EndBarLocked();
    std::fprintf(m_err, "%s: %s\n", console::kProgram, terminal_words::Notice(notice).c_str());
    std::fflush(m_err);
}

bool ProgressFace::AskDowngrade() { return m_allowOlder && !thread_stop; }

void ProgressFace::UpdateEnded(bool) {
    const std::lock_guard lock(m_mutex);
    EndBarLocked();
}

void ProgressFace::JobFinished() {
    StopClock();
    const std::lock_guard lock(m_mutex);
    EndBarLocked();
}

// One line, redrawn in place: step, bar and percentage of the image while
// one is written, elapsed time; as much of it as the terminal's width takes
// without wrapping (a wrapped line would not be redrawn in place).
void ProgressFace::DrawLocked() {
    const std::string elapsed = Elapsed();
    const int columns = console::Columns(m_err);
    const int room = columns > 0 ? columns - 1 : 1 << 12;
    std::string step = m_step;
    std::string share;
    if (m_percent >= 0) {
        const std::string percent = std::to_string(m_percent) + "%";
        const int left = room - static_cast<int>(step.size() + 2 + 1 + percent.size() + 2 + elapsed.size());
        const int width = std::min(kBarWidth, left - 2);
        if (width >= kLeastBar) {
            const int filled = m_percent * width / 100;
            share = " [" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + percent;
        } else {
            share = " " + percent;
        }
    }
    std::string line = step + share + "  " + elapsed;
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(std::max(room, 0)));
    std::fputs(("\r\033[K" + line).c_str(), m_err);
    std::fflush(m_err);
    m_barShown = true;
    m_drawnSecond = Seconds();
    // The clock starts with the first line drawn: after the question, whose
    // read its thread must not keep the stop signals from cutting short.
    if (!m_clock.joinable()) m_clock = std::thread([this] { Tick(); });
}

void ProgressFace::EndBarLocked() {
    if (!m_barShown) return;
    std::fputc('\n', m_err);
    std::fflush(m_err);
    m_barShown = false;
}

// Redraws the line as each second of the clock begins, while it is shown.
void ProgressFace::Tick() {
    stop_signals::KeepOffThisThread();
    std::unique_lock lock(m_mutex);
    while (!m_clockStops) {
        const auto next = m_start + std::chrono::seconds(Seconds() + 1);
        m_clockWakes.wait_until(lock, next, [this] { return m_clockStops; });
        if (!m_clockStops && m_barShown && Seconds() != m_drawnSecond) DrawLocked();
    }
}

// Until the next line is drawn (the update after its search).
void ProgressFace::StopClock() {
    {
        const std::lock_guard lock(m_mutex);
        m_clockStops = true;
    }
    m_clockWakes.notify_all();
    if (m_clock.joinable()) m_clock.join();
    const std::lock_guard lock(m_mutex);
    m_clockStops = false;
}

}  // namespace terminal_jobs
