#include "common/adapter_location.h"

// The testbed hangs port N below the first root hub.
std::string LocationOf(const emu::EmulatedAdapter& adapter) { return "1-" + std::to_string(adapter.port()); }
