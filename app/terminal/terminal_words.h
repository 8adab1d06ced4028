// The terminal's words for what the jobs report (app/jobs/reporter.h),
// through the catalogs: where the window names its buttons the terminal
// names the command that acts ("run 'ramsel-q-update --update' to complete
// it" for "press Update FW to complete it").
#pragma once

#include <initializer_list>
#include <string>

#include "app/jobs/reporter.h"

namespace terminal_words {

// A command of this program as the terminal suggests it: "ramsel-q-update "
// and args, followed by again (the options that picked the adapter, so that
// the command reaches the same one among several: " --serial RQ1", or "").
std::string Command(const std::string& args, const std::string& again);

// While one lives, Tr gives every text as written: what a script reads
// (--json) is the same in every language. One at a time, on the thread
// that runs the command.
class AsWritten {
public:
    AsWritten();
    ~AsWritten();
    AsWritten(const AsWritten&) = delete;
    AsWritten& operator=(const AsWritten&) = delete;
};

// A catalog's text for msgid, in UTF-8.
std::string Tr(const char* msgid);
// The same with each %s filled by the next of values, in order.
std::string Filled(const char* msgid, std::initializer_list<std::string> values);

// The status a search left; empty where the window shows a blank line.
std::string Status(jobs::Status status, const std::string& again);
// A hint of the jobs. retry: the update's options that a hint to try the
// update again names.
std::string Hint(const jobs::Hint& hint, const std::string& again, const std::string& retry = "--update");
std::string Notice(const jobs::Notice& notice);
// What an update or a restore does from now on ("Writing the application").
std::string Step(jobs::Step step);
// The status of an update that ended.
std::string UpdateEnded(bool done);

}  // namespace terminal_words
