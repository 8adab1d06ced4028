// One writer per adapter: the window's jobs, the terminal's commands and the
// restore hold this lock while they talk to an adapter, so that two tools
// never interleave their commands on the same adapter, whoever started them
// (another user, sudo or an elevated prompt, a second display).
//
// The lock belongs to the adapter, not to a user: a lock on one file per
// adapter location in a directory every user reaches (on Linux an flock(2)
// in the system's lock directory, /run/lock/ramsel-q-update-usb-1-4.2.lock;
// on Windows a LockFileEx in %ProgramData%\ramsel-q-update\locks), taken as
// soon as the adapter's location is known and before the first command. The
// location stays the same across the adapter's restarts, so one hold covers
// a whole update. The system drops the lock when its holder dies, so a crash
// never leaves the adapter locked; the files stay. Taking it never waits: a
// second tool refuses with kBusyText. A lock that cannot be taken at all
// says why ("cannot lock: ...") and refuses too: going on unlocked would
// break the promise silently.
//
// Threads: a Lock belongs to the thread that took it; locks are per open
// file, so two Locks in one process exclude each other as two processes do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace writer_lock {

// The line a refused writer shows (on stderr, or on the window's hint line).
constexpr const char* kBusyText = "Another Ramsel-Q tool is using the adapter: try again when it has finished.";

// The directory of the locks. A build with the test hooks takes it from
// RAMSELQ_TEST_LOCK_DIR when that is an absolute path, so that tests running
// side by side, each with its own emulated adapter on the same port, do not
// meet. Empty when the system does not say where it is.
std::filesystem::path Directory();
// The lock file of the adapter at location (as sa_hid_location gives it,
// "1-4.2"; empty for an adapter the system cannot place); empty when
// location is not one the link gives (sa_hid_is_port_path).
std::filesystem::path PathFor(const std::string& location);

class Lock {
public:
    Lock() = default;  // holds nothing yet
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock of the adapter at location, once: true when it is held
    // (also when it already was, for that location). A lock held for another
    // location is let go first.
    bool Take(const std::string& location);

    bool Held() const { return m_native != kNone; }
    // Why the last Take failed: kBusyText when another tool holds the lock,
    // else "cannot lock: " and what failed. Empty while held.
    const std::string& Why() const { return m_why; }
    // The last Take failed because another tool holds the lock.
    bool Busy() const { return m_busy; }

private:
    void Release();

    // The open lock file: a descriptor or a handle.
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_native = kNone;
    std::string m_location;
    std::string m_why;
    bool m_busy = false;
};

}  // namespace writer_lock
