/*
 * Turns a path into a directory descriptor, judging only the last folder. Open splits the path,
 * lets MakeAbove create the upper part and hands the last name to OpenIn, which creates, opens and
 * checks it relative to the parent's descriptor. A caller can go deeper by passing the returned
 * descriptor back to OpenIn as parent_fd. Failures give -1 with the reason in why, which a success
 * leaves untouched.
 */
#include "app/files/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace state_folder {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int e) { return std::generic_category().message(e); }

// mkdir -p for the folders above the tool's own; those that exist stay as
// they are. 0, or the errno of what failed.
int MakeAbove(const fs::path& dir) {
    std::error_code ec;
    // Ends the recursion: with only /a present, /a/b/c climbs to /a, then makes /a/b and /a/b/c on
    // the way back. Empty is the parent of a relative path's first part.
    if (dir.empty() || fs::is_directory(dir, ec)) return 0;
    const fs::path parent = dir.parent_path();
    // The root is its own parent, so without this test the recursion would not end there.
    if (parent != dir) {
        if (const int e = MakeAbove(parent)) return e;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    const int e = errno;
    if (e == EEXIST && fs::is_directory(dir, ec)) return 0;  // made meanwhile by another process
    return e == EEXIST ? ENOTDIR : e;
}

}  // namespace

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

int OpenIn(int parent_fd, const std::string& name, const fs::path& shown, std::string& why) {
    // An entry that already exists is no failure here; the checks below decide whether it can be
    // used.
    if (::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + Quoted(shown) + ": " + ErrnoText(errno);
        return -1;
    }
    struct stat st {};
    // Looks at the entry itself, so a link gets its own reason instead of the bare errno openat
    // would give.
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

int Open(const fs::path& dir, std::string& why) {
    const fs::path name = dir.filename();
    const fs::path above = dir.parent_path();
    // A trailing slash leaves no filename and a bare "logs" has no parent, so both are refused.
    if (name.empty() || name == "." || name == ".." || above.empty()) {
        why = "cannot use " + Quoted(dir) + " as a folder";
        return -1;
    }
    if (const int e = MakeAbove(above)) {
        why = "cannot create " + Quoted(dir) + ": " + ErrnoText(e);
        return -1;
    }
    // Without O_NOFOLLOW, since the folders above may be links.
    const int above_fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above_fd < 0) {
        why = "cannot create " + Quoted(dir) + ": " + ErrnoText(errno);
        return -1;
    }
    const int fd = OpenIn(above_fd, name.string(), dir, why);
    ::close(above_fd);
    return fd;
}

fs::path AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails too, as its first byte is the NUL.
    if (!value || value[0] != '/') return {};
    return fs::path(value);
}

}  // namespace state_folder
