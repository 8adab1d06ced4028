// Which adapter a terminal command is for: the one connected, or the one the
// user picked among several with --serial SERIAL (the serial its system
// record carries, as --search and --list show it) and --port LOCATION (where
// it is plugged in, as --list shows it), and the list that --list and a
// --search among several adapters print.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/jobs/adapter_list.h"
#include "app/jobs/search_job.h"

namespace adapter_choice {

struct Selection {
    bool by_serial = false;
    std::string serial;
    bool by_port = false;
    std::string port;
};

// The options that reach the same adapter again in a command the terminal
// suggests: " --serial RQ1", " --port 1-4.2", both, or "" when none was
// given. A serial that is not a plain word (or the defaults' serial, which
// several adapters may carry) is left to --port.
std::string Again(const Selection& s, const std::string& location);

// What the pick came to.
struct Choice {
    bool go = false;           // the search may go on, for target
    jobs::Target target;
    bool several = false;      // nothing was picked and several are connected
    int status = 0;            // when not go: the exit status
    const char* result = "";   // when not go: the word of the JSON's result
    std::string why;           // when not go: the line for standard error
};

// Picks the adapter of s (on the thread that owns the adapter handles).
Choice Choose(const Selection& s);

// The line of an adapter for --list: serial, release, bootloader, USB
// location, and a note when there is something to say ("another tool is
// using it", "system record damaged: defaults shown").
std::string ListLine(const jobs::ListedAdapter& l);

}  // namespace adapter_choice
