// One writer per adapter: the window's jobs, --restore and any later job that
// talks to an adapter hold this lock while they have it open, so that two
// tools of one user never interleave their commands on the same adapter (the
// window's one-per-display check cannot see a second display or a restore).
//
// The lock is an flock(2) on one file per user: $XDG_RUNTIME_DIR/
// ramsel-q-update.lock, or $HOME/.ramsel-q-update.lock without a runtime
// directory. The kernel drops it when the holder dies, so a crash never
// leaves the adapter locked. Taking it never waits: a second tool refuses
// before it opens anything. A lock that cannot be taken at all (no usable
// place for its file) refuses too, with the reason: going on unlocked would
// break the promise silently.
//
// Threads: a Lock belongs to the thread that took it; locks are per open
// file, so two Locks in one process exclude each other as two processes do.
#pragma once

#include <filesystem>
#include <string>

namespace writer_lock {

// The line a refused writer shows (on stderr, or on the window's hint line).
constexpr const char* kBusyText = "Another Ramsel-Q tool is using the adapter: try again when it has finished.";
constexpr const char* kFileName = "ramsel-q-update.lock";

// Where the lock lives, from the environment as it is now; empty when
// neither XDG_RUNTIME_DIR nor HOME is an absolute path.
std::filesystem::path Path();

class Lock {
public:
    // Tries once to take the lock at Path().
    Lock();
    explicit Lock(const std::filesystem::path& path);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool Held() const { return m_fd >= 0; }
    // Why it is not held: kBusyText when another writer has it, else what
    // failed. Empty while held.
    const std::string& Why() const { return m_why; }

private:
    int m_fd = -1;
    std::string m_why;
};

}  // namespace writer_lock
