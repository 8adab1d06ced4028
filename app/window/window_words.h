// The window's words for what the jobs report (app/jobs/reporter.h): the
// texts of the status and hint lines, of the identity lines and of the
// notices, through the catalogs (untranslated, they are the dialog's own
// English texts).
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

#include "app/jobs/reporter.h"

namespace window_words {

wxString Status(jobs::Status status);
wxString Hint(const jobs::Hint& hint);
wxString Notice(const jobs::Notice& notice);

wxString ModelLine(const jobs::Identity& identity);
wxString VersionLine(const jobs::Identity& identity);
wxString SerialLine(const jobs::Identity& identity);
// After an update has written the record.
wxString VersionLineAfterUpdate(uint32_t release);
wxString SerialLineAfterUpdate(const std::string& serial);

// The hint line while a step of the update runs; empty for a step the
// window does not name.
wxString StepHint(jobs::Step step);

// The status line of an update that ended.
wxString UpdateEnded(bool done);

}  // namespace window_words
