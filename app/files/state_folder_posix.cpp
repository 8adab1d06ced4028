// The state folder on Linux: descriptors opened without following links,
// and every operation relative to the folder's descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "app/files/state_folder.h"

namespace state_folder {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int e) { return std::generic_category().message(e); }

// The environment variable name as a path when it is absolute; empty when
// it is unset or relative (the XDG base directory rules count a relative
// path as unset).
fs::path AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return fs::path(value);
}

// mkdir -p for the folders above the tool's own; those that exist stay as
// they are. 0, or the errno of what failed.
int MakeAbove(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return 0;
    const fs::path parent = dir.parent_path();
    if (parent != dir) {
        if (const int e = MakeAbove(parent)) return e;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    const int e = errno;
    if (e == EEXIST && fs::is_directory(dir, ec)) return 0;  // made meanwhile by another process
    return e == EEXIST ? ENOTDIR : e;
}

// The folder name inside the folder open at parent_fd, made and checked;
// shown is its path for the reason. A descriptor, or -1 with why.
int OpenInFd(int parent_fd, const std::string& name, const fs::path& shown, std::string& why) {
    if (::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + Quoted(shown) + ": " + ErrnoText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        why = "cannot create " + Quoted(shown) + ": " + ErrnoText(errno);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        why = Quoted(shown) + " is a symbolic link, not a folder of this tool's own";
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "cannot create " + Quoted(shown) + ": " + ErrnoText(ENOTDIR);
        return -1;
    }
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + Quoted(shown) + ": " + ErrnoText(errno);
        return -1;
    }
    // Checked on what was opened, so a folder swapped since the look above
    // is judged by what will be used.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "cannot open " + Quoted(shown) + ": " + ErrnoText(ENOTDIR);
    } else if (st.st_uid != ::geteuid()) {
        why = Quoted(shown) + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = Quoted(shown) + " can be written by other users (mode " + mode + "): make it yours alone (chmod 700)";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

bool WriteAll(int fd, const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

fs::path StateHome() {
    const fs::path base = AbsoluteFromEnv("XDG_STATE_HOME");
    if (!base.empty()) return base;
    const fs::path home = AbsoluteFromEnv("HOME");
    return home.empty() ? fs::path() : home / ".local" / "state";
}

const char* NoStateHomeReason() { return "neither XDG_STATE_HOME nor HOME is an absolute path"; }

void Folder::Close() {
    if (m_native != kNone) ::close(static_cast<int>(m_native));
    m_native = kNone;
}

Outcome Folder::WriteNew(const std::string& name, const void* data, std::size_t len, std::string& error) const {
    const int folder_fd = static_cast<int>(m_native);
    const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        error = ErrnoText(e);
        return e == EEXIST ? Outcome::NameTaken : Outcome::NotMade;
    }
    const bool written = WriteAll(fd, data, len) && ::fsync(fd) == 0;
    const int write_errno = errno;
    if (::close(fd) != 0 || !written) {
        error = ErrnoText(written ? errno : write_errno);
        ::unlinkat(folder_fd, name.c_str(), 0);
        return Outcome::NotWritten;
    }
    return Outcome::Done;
}

Outcome Folder::Rename(const std::string& from, const std::string& to, std::string& error) const {
    const int folder_fd = static_cast<int>(m_native);
    // A link, unlike a rename, never replaces a file already there.
    if (::linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0) {
        const int e = errno;
        error = ErrnoText(e);
        return e == EEXIST ? Outcome::NameTaken : Outcome::NotMade;
    }
    ::unlinkat(folder_fd, from.c_str(), 0);
    return Outcome::Done;
}

void Folder::Remove(const std::string& name) const { ::unlinkat(static_cast<int>(m_native), name.c_str(), 0); }

void Folder::Sync() const { ::fsync(static_cast<int>(m_native)); }

Folder OpenIn(const Folder& parent, const fs::path& name, std::string& why) {
    Folder folder;
    const fs::path shown = parent.Path() / name;
    const int fd = OpenInFd(static_cast<int>(parent.m_native), name.string(), shown, why);
    if (fd < 0) return folder;
    folder.m_native = fd;
    folder.m_path = shown;
    return folder;
}

Folder Open(const fs::path& dir, std::string& why) {
    Folder folder;
    const fs::path name = dir.filename();
    const fs::path above = dir.parent_path();
    if (name.empty() || name == "." || name == ".." || above.empty()) {
        why = "cannot use " + Quoted(dir) + " as a folder";
        return folder;
    }
    if (const int e = MakeAbove(above)) {
        why = "cannot create " + Quoted(dir) + ": " + ErrnoText(e);
        return folder;
    }
    const int above_fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above_fd < 0) {
        why = "cannot create " + Quoted(dir) + ": " + ErrnoText(errno);
        return folder;
    }
    const int fd = OpenInFd(above_fd, name.string(), dir, why);
    ::close(above_fd);
    if (fd < 0) return folder;
    folder.m_native = fd;
    folder.m_path = dir;
    return folder;
}

ReadOnlyFile OpenRegularFile(const fs::path& path) {
    ReadOnlyFile r;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.error = ErrnoText(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.not_regular = true;
        return r;
    }
    r.file = ::fdopen(fd, "rb");
    if (!r.file) {
        r.error = ErrnoText(errno);
        ::close(fd);
    }
    return r;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::string UtcText(int64_t time, const char* format) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40] = {};
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace state_folder
