// The encoding the diagnostic logs are written in: what the system's own
// tools read a text file in. One implementation per system, chosen by the
// build; the log alone uses it.
#pragma once

#include <wx/strconv.h>

// Linux: the C library's current multibyte encoding (the user's locale).
// Windows: UTF-8, since the ANSI code page cannot hold every name a lens,
// a path or an error text may carry, and Windows' own tools read UTF-8.
const wxMBConv& sa_log_encoding();
