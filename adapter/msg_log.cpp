#include "adapter/msg_log.h"

#include "adapter/log_encoding.h"

#include <wx/crt.h>
#include <wx/datetime.h>
#include <wx/defs.h>

FILE* pLogFile = nullptr;
FILE* pFullLogFile = nullptr;

namespace {

wxString time_stamp() {
    return wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S");
}

// A piece that the log's encoding cannot hold is written as empty.
const char* or_empty(const wxCharBuffer& b) {
    // Null for %s is undefined in fprintf, hence the empty string. The result points into b, so it
    // holds only while b lives; a temporary argument lasts until the whole fprintf call ends.
    return b.data() ? b.data() : "";
}

// wxFopen takes the name as the system does: on Linux through the file name
// conversion (a path it cannot hold opens nothing), on Windows as UTF-16
// (_wfopen), so that a user's name outside the ANSI code page opens too.
// Binary, so that Windows does not turn the lines' own CR LF into CR CR LF.
FILE* open_append(const wxString& path) {
    if (!path.fn_str()) return nullptr;
    return wxFopen(path, "ab");
}

}  // namespace

void my_msg_out_init(const wxString& logPath, const wxString& fullLogPath) {
    // Without this, a second init would overwrite handles that are still open and leak them.
    my_msg_out_close();
    pLogFile = open_append(logPath);
    if (!pLogFile) {
        my_wxMessageBox(wxString::Format("Could not open %s", logPath), "Log File Initialization",
                        wxOK | wxICON_ERROR);
        return;
    }
    pFullLogFile = open_append(fullLogPath);
    if (!pFullLogFile) {
        my_wxMessageBox(wxString::Format("Could not open %s", fullLogPath),
                        "Log File Initialization", wxOK | wxICON_ERROR);
    }
}

void my_msg_out_close() {
    if (pLogFile) std::fclose(pLogFile);
    if (pFullLogFile) std::fclose(pFullLogFile);
    pLogFile = nullptr;
    pFullLogFile = nullptr;
}

void my_msg_out_flush() {
    if (pLogFile) std::fflush(pLogFile);
    if (pFullLogFile) std::fflush(pFullLogFile);
}

void my_wxMessageBox(const wxString& text, const wxString& caption, long style) {
    if (!pFullLogFile) return;
    wxString line = time_stamp() + ":";
    if (style & wxICON_ERROR) line += "***ERR*** ";
    line += caption + " -- " + text;
    // One formatted write per line, so lines from two threads never mix.
    std::fprintf(pFullLogFile, "%s\r\n", or_empty(line.mb_str(sa_log_encoding())));
}

void my_wxLogMessage(const wxString& text, const wxString& caption, long level) {
    (void)level;
    if (pLogFile) {
        std::fprintf(pLogFile, "%s,%s -- %s\r\n", or_empty(time_stamp().mb_str(sa_log_encoding())),
                     or_empty(caption.mb_str(sa_log_encoding())), or_empty(text.mb_str(sa_log_encoding())));
    }
    my_wxMessageBox(text, caption, wxICON_INFORMATION);
}
