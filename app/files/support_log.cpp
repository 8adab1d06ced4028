#include "app/files/support_log.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/msg_log.h"
#include "app/files/state_folder.h"

namespace support_log {

namespace fs = std::filesystem;

namespace {

void SayNoLog(std::FILE* err, const std::string& why) {
    std::fprintf(err, "ramsel-q-update: running without a support log: %s\n", why.c_str());
}

// Moves log aside to its older name when it has grown past kRotateBytes.
std::error_code Rotate(const fs::path& log) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(log, ec);
    if (ec || size <= kRotateBytes) return {};  // a missing log is made afresh
    fs::path older = log;
    older += kOlderSuffix;
    fs::rename(log, older, ec);
    return ec;
}

// my_msg_out_init takes wxString paths and converts them back with the file
// name conversion; going in by the same conversion keeps any bytes a user's
// home directory may hold (on Windows the path is UTF-16 already, and the
// conversion is not used).
wxString ToWx(const fs::path& p) { return wxString(p.c_str(), *wxConvFileName); }

}  // namespace

fs::path Directory() {
    const fs::path base = state_folder::StateHome();
    return base.empty() ? fs::path() : base / kDirName;
}

bool Open(const fs::path& dir, std::FILE* err) {
    if (dir.empty()) {
        SayNoLog(err, state_folder::NoStateHomeReason());
        return false;
    }
    std::string why;
    if (!state_folder::Open(dir, why).IsOpen()) {
        SayNoLog(err, why);
        return false;
    }
    // Only the user can change the folder's entries now, so the logs can go
    // on by name.
    const fs::path short_log = dir / kShortLogName;
    const fs::path full_log = dir / kFullLogName;
    for (const fs::path& log : {short_log, full_log}) {
        if (const std::error_code ec = Rotate(log)) {
            SayNoLog(err, "cannot move " + state_folder::Quoted(log) + " aside: " + ec.message());
            return false;
        }
    }

    errno = 0;
    my_msg_out_init(ToWx(short_log), ToWx(full_log));
    const int open_errno = errno;
    if (pLogFile && pFullLogFile) return true;
    const fs::path& failed = pLogFile ? full_log : short_log;
    my_msg_out_close();  // both or none, so the two logs never tell different stories
    SayNoLog(err, "cannot open " + state_folder::Quoted(failed) +
                      (open_errno ? ": " + std::generic_category().message(open_errno) : std::string()));
    return false;
}

}  // namespace support_log
