/*
 * Compares the permission bits of a path with the one mode allowed for its kind, and names any
 * other mode.
 */
#include <sys/stat.h>

#include <cstdio>

#include "common/private_access.h"

std::string NotPrivate(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "missing";
    const unsigned mode = st.st_mode & 07777;
    if (mode == (S_ISDIR(st.st_mode) ? 0700u : 0600u)) return {};
    char text[16];
    std::snprintf(text, sizeof text, "mode %04o", mode);
    return text;
}
