// The one loop of tries that the transport's wrappers and the link's
// reconnects share: a try at a time, up to a count, with the stop flag asked
// before each, a log line and a pause (SA_SLEEP) after each failed try that
// another follows, as fwupd's fu_device_retry_full does for a device.
#pragma once

#include <functional>

// What one try came to.
enum class sa_try_t {
    Done,    // it worked, or ended the matter otherwise: no further try
    Again,   // it failed: try again while tries are left
    GiveUp,  // it failed so that another try cannot help
};

// How a run of tries ended.
enum class sa_retry_end_t {
    Done,       // a try said Done
    Exhausted,  // every try failed
    GaveUp,     // a try said GiveUp
    Stopped,    // the stop flag was set before a try
};

struct sa_retry_result_t {
    sa_retry_end_t end;
    // The tries that failed before the last one made: after Done, how many
    // it took to get there (0 when the first try worked).
    int failed;
};

// The line a failed try leaves in the full log before it is tried again
// (my_wxMessageBox): text is a format with one %d, the number of the retry
// that follows (1 for the first). No line without a text.
struct sa_retry_line_t {
    const char* text = nullptr;
    const char* caption = nullptr;
    long style = 0;
};

struct sa_retry_t {
    int tries = 1;  // the first try and the retries
    // Pause after a failed try (none when 0), after its log line.
    unsigned pause_ms = 0;
    // The last failed try is followed by its pause too (never by the log
    // line: no retry follows it).
    bool pause_after_last = false;
    // Asked before every try; a stop request ends the run quietly.
    std::function<bool()> stop;
    sa_retry_line_t line;
    // Called with the retry's number after the log line, before the pause.
    std::function<void(int retry)> on_retry;
};

// Runs try_once (given the number of tries that have failed so far) as
// retry says.
sa_retry_result_t sa_retry(const sa_retry_t& retry, const std::function<sa_try_t(int failed)>& try_once);
