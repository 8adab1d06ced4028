#include "emulator/standin_system.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <hidapi/hidapi.h>

#include "emulator/standin_hid.h"

namespace emu::standin::sys {

void set_error(int err, unsigned long win32_code) {
    errno = err;
    SetLastError(static_cast<DWORD>(win32_code));
}

void set_env(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace emu::standin::sys

// hidapi_winapi.h's one function, which the Windows hidapi.dll exports too:
// the container id that ties the interfaces of one device together.
extern "C" __declspec(dllexport) int hid_winapi_get_container_id(hid_device* dev, GUID* container_id) {
    uint8_t id[16];
    if (!dev || !container_id || !emu::standin::container_id(dev, id)) return -1;
    static_assert(sizeof(GUID) == sizeof id);
    std::memcpy(container_id, id, sizeof id);
    return 0;
}
