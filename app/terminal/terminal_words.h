// What the terminal says where the window names its buttons: the jobs'
// status and hint texts, as the window shows them, turned into what a user
// of the terminal runs instead ("run 'ramsel-q-update --update' to complete
// it" for "press Update FW to complete it"). The window keeps its texts.
#pragma once

#include <string>

#include <wx/string.h>

namespace terminal_words {

// A command of this program as the terminal suggests it: "ramsel-q-update "
// and args, followed by again (the options that picked the adapter, so that
// the command reaches the same one among several: " --serial RQ1", or "").
std::string Command(const std::string& args, const std::string& again);

// A status or hint line of the jobs, safe for a terminal (printable ASCII),
// without the blanks the window uses for an empty line, and with the
// window's buttons replaced by the command that acts. retry: the update's
// options that a hint to try the update again names.
std::string Said(const wxString& text, const std::string& again, const std::string& retry = "--update");

}  // namespace terminal_words
