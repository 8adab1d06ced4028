/*
 * Holds an exclusive flock on one file for as long as a Lock object lives. Construction picks the
 * path, opens the file and tries the lock without waiting, then leaves either the descriptor in
 * m_fd or the reason in m_why.
 */
#include "app/jobs/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/files/state_folder.h"

namespace writer_lock {

namespace fs = std::filesystem;

fs::path Path() {
    using state_folder::AbsoluteFromEnv;
    if (const fs::path run = AbsoluteFromEnv("XDG_RUNTIME_DIR"); !run.empty()) return run / kFileName;
    if (const fs::path home = AbsoluteFromEnv("HOME"); !home.empty()) return home / ("." + std::string(kFileName));
    return {};
}

Lock::Lock() : Lock(Path()) {}

Lock::Lock(const fs::path& path) {
    if (path.empty()) {
        m_why = "cannot lock the adapter for this tool: neither XDG_RUNTIME_DIR nor HOME is an absolute path";
        return;
    }
    // Read-only is enough for flock; O_NOFOLLOW keeps a planted link from
    // pointing the lock at some other file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_why = "cannot lock the adapter for this tool: " + path.string() + ": " +
                std::generic_category().message(errno);
        return;
    }
    int res;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of blocking; only
    // an interrupting signal is retried.
    do res = ::flock(fd, LOCK_EX | LOCK_NB);
    while (res < 0 && errno == EINTR);
    if (res < 0) {
        // Kept before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        m_why = e == EWOULDBLOCK ? std::string(kBusyText)
                                 : "cannot lock the adapter for this tool: " + path.string() + ": " +
                                       std::generic_category().message(e);
        return;
    }
    // Reached only with the lock held: each failure above returns first, with no descriptor left
    // open.
    m_fd = fd;
}

Lock::~Lock() {
    // Closing the last descriptor of the file releases the lock.
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace writer_lock
