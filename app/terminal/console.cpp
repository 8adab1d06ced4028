#include "app/terminal/console.h"

#include <cstring>

#include <hidapi/hidapi.h>

#include "adapter/globals.h"

namespace console {

AdapterSession::AdapterSession() {
    hid_init();
    thread_stop = false;
}

AdapterSession::~AdapterSession() {
    if (pHidDevice) hid_close(pHidDevice);
    pHidDevice = nullptr;
    hid_free_enumeration(pDevices);
    pDevices = nullptr;
    hid_exit();
}

bool AnswerIsYes(std::FILE* in, std::FILE* err, bool* interrupted) {
    char line[64] = {};
    PrepareRead(in);
    const bool got = std::fgets(line, sizeof line, in) != nullptr;
    if (interrupted) *interrupted = !got && ReadCutShort(in);
    if (!got || !IsTerminal(in) || !std::strchr(line, '\n')) std::fputc('\n', err);
    if (!got) return false;
    return (line[0] == 'y' || line[0] == 'Y') &&
           (line[1] == '\n' || line[1] == '\0' || std::strncmp(line + 1, "es", 2) == 0 ||
            std::strncmp(line + 1, "ES", 2) == 0);
}

}  // namespace console
