// Every adapter on USB, one at a time, for a face that lets the user pick one
// among several (by the serial its system record carries, or by where it is
// plugged in). Each adapter is opened under its own lock, read as Search
// reads it (configuration and system record: reads only) and closed again;
// one that another tool holds is not opened at all. Runs on the thread that
// owns the adapter handles; leaves none open and the search's globals as
// they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/search_job.h"

namespace jobs {

struct ListedAdapter {
    std::string location;      // USB port path ("1-4.2"); empty when the system cannot place it
    std::string path;          // where the system lists it
    bool read = false;         // answered and is of this tool's model: the fields below hold
    bool busy = false;         // another tool holds it: not opened
    std::string problem;       // why it was not read; empty when read
    std::string model;         // "Torva Ramsel-Q" once read
    std::string serial;        // as the search shows it (the defaults' for a damaged record)
    uint32_t release = 0;      // the release its record names (the defaults' when damaged)
    uint16_t boot_ver = 0;
    bool record_sound = true;  // false: its system record is damaged
    bool unfinished = false;   // its record shows an update that did not finish
};

// The adapters connected now, in the order the system lists them.
std::vector<ListedAdapter> ListAdapters();

// How a pick among the adapters connected came out.
enum class Picked {
    Any,         // nothing asked for and at most one adapter: a search finds it (or finds none)
    Target,      // target names the one adapter asked for
    Several,     // nothing asked for, and more than one is connected
    NotThere,    // none carries the serial, or none is plugged in at the port
    Busy,        // none found, but another tool holds one that might be it
    SameSerial,  // two or more carry the serial: only their places tell them apart
};

// Picks the adapter that carries serial (when by_serial) and is plugged in at
// port (when by_port); listed gets what was read on the way (every adapter
// when a serial is asked for; their locations alone, nothing read, for
// Several; nothing otherwise).
Picked PickAdapter(bool by_serial, const std::string& serial, bool by_port, const std::string& port,
                   Target& target, std::vector<ListedAdapter>& listed);

}  // namespace jobs
