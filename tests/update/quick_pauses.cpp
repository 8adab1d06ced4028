// For the interruption sweep, which runs Search and Update FW well over a
// hundred times: its question is what a cut leaves on the adapter and whether
// the next run recovers, not the pacing (update_test checks every pause). The
// long pauses (100 ms and up: around the record writes, before a checksum
// request, the reboot's wait, the reconnect's retries) are cut to a tenth.
// Linked with -Wl,--wrap for SA_SLEEP, which catches only calls from other
// units: the transport's own short pauses between tries stay as they are.
#include "adapter/transport.h"

extern "C" void __real__Z8SA_SLEEPj(unsigned ms);

extern "C" void __wrap__Z8SA_SLEEPj(unsigned ms) {
    __real__Z8SA_SLEEPj(ms >= 100 ? ms / 10 : ms);
}
