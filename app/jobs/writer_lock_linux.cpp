#include "app/jobs/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "adapter/link.h"

namespace writer_lock {

namespace fs = std::filesystem;

namespace {

#ifdef RAMSELQ_TEST_HOOKS
constexpr bool kTestHooks = true;
#else
constexpr bool kTestHooks = false;
#endif

constexpr const char* kSystemLockDir = "/run/lock";
constexpr const char* kPrefix = "ramsel-q-update-usb-";
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// Everyone who may write the adapter must be able to open the file again.
constexpr mode_t kMode = 0644;

std::string Reason(const fs::path& path, int error) {
    return "cannot lock: " + path.string() + ": " + std::generic_category().message(error);
}

// Opens the lock file, making it when there is none. An existing file is
// opened without O_CREAT: in a sticky directory the system refuses O_CREAT on
// another user's file (fs.protected_regular), which would lock out everyone
// but the user who made it. O_NONBLOCK keeps a FIFO under the name from
// hanging the open; the caller refuses anything but a regular file.
int OpenLockFile(const fs::path& path) {
    for (int tries = 0; tries < 3; ++tries) {
        const int fd = ::open(path.c_str(), kOpenFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kMode);
        if (made >= 0) {
            // The umask may have taken the others' read bit.
            if (::fchmod(made, kMode) < 0) {
                const int e = errno;
                ::close(made);
                errno = e;
                return -1;
            }
            return made;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

fs::path Directory() {
    if (kTestHooks) {
        const char* dir = std::getenv("RAMSELQ_TEST_LOCK_DIR");
        if (dir && fs::path(dir).is_absolute()) return dir;
    }
    return kSystemLockDir;
}

fs::path PathFor(const std::string& location) {
    // An adapter the system cannot place has no location, and a lock of its own.
    if (!location.empty() && !sa_hid_is_port_path(location)) return {};
    return Directory() / (kPrefix + (location.empty() ? std::string("unplaced") : location) + ".lock");
}

bool Lock::Take(const std::string& location) {
    if (Held() && location == m_location) return true;
    Release();
    m_busy = false;
    const fs::path path = PathFor(location);
    if (path.empty()) {
        m_why = "cannot lock: the adapter's USB location is not a port path";
        return false;
    }
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        m_why = Reason(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_why = "cannot lock: " + path.string() + ": not a regular file";
        return false;
    }
    int res;
    do res = ::flock(fd, LOCK_EX | LOCK_NB);
    while (res < 0 && errno == EINTR);
    if (res < 0) {
        const int e = errno;
        ::close(fd);
        m_busy = e == EWOULDBLOCK;
        m_why = m_busy ? std::string(kBusyText) : Reason(path, e);
        return false;
    }
    m_native = fd;
    m_location = location;
    m_why.clear();
    return true;
}

void Lock::Release() {
    // Closing the last descriptor of the file releases the lock.
    if (m_native != kNone) ::close(static_cast<int>(m_native));
    m_native = kNone;
    m_location.clear();
}

Lock::~Lock() { Release(); }

}  // namespace writer_lock
