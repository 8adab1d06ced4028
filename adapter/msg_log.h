// The diagnostic log: a short log and a full log, both closed unless
// my_msg_out_init opens them. The application never opens them, so every
// report is dropped; the reports are made all the same.
#pragma once

#include <cstdio>

#include <wx/string.h>

extern FILE* pLogFile;      // short log, null while closed
extern FILE* pFullLogFile;  // full log, null while closed

// Opens both files in append mode; the full log only if the short log opened.
// Must not run while another thread reports.
void my_msg_out_init(const wxString& logPath, const wxString& fullLogPath);
// Closes both files (a later init starts afresh).
void my_msg_out_close();
// Flushes the short log, then the full log, each if open.
void my_msg_out_flush();
// Appends one full-log line "<stamp>:[***ERR*** ]<caption> -- <text>\r\n".
// Shows nothing on screen. Only wxICON_ERROR in style matters.
void my_wxMessageBox(const wxString& text, const wxString& caption, long style);
// Appends one short-log line "<stamp>,<caption> -- <text>\r\n", then the same
// report to the full log with style wxICON_INFORMATION. level has no effect.
void my_wxLogMessage(const wxString& text, const wxString& caption, long level);
