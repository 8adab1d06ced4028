#include <cctype>

#include "common/adapter_location.h"

// "\\?\HID#VID_1FC9&PID_0083#7&1a2b3c4d&0&0000#{class}": the instance is the
// part between the prefix and the interface class, in capitals as the
// system's instance ids are.
std::string LocationOf(const emu::EmulatedAdapter& adapter) {
    const std::string path = adapter.hidraw_path();
    const std::size_t from = path.rfind('\\') + 1, to = path.rfind("#{");
    if (from == 0 || to == std::string::npos || to < from) return {};
    std::string instance = path.substr(from, to - from);
    for (char& c : instance) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return instance;
}
