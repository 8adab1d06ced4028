#include "adapter/link.h"

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/msg_log.h"
#include "adapter/transport.h"

int retryTimes_max = 0;

using namespace link_timing;

int sa_hid_count(unsigned short vid, unsigned short pid) {
    hid_device_info* devs = hid_enumerate(vid, pid);
    int count = 0;
    for (const hid_device_info* d = devs; d; d = d->next) ++count;
    hid_free_enumeration(devs);
    return count;
}

int sa_hid_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                     unsigned short pid) {
    for (int retry = 0;;) {
        if (thread_stop) return -1;
        if (*dev) {
            hid_close(*dev);
            *dev = nullptr;
        }
        hid_free_enumeration(*devs);
        *devs = hid_enumerate(vid, pid);
        if (*devs) {
            *dev = hid_open_path((*devs)->path);
            // Only affects input-report reads, which the tool never makes.
            if (*dev) hid_set_nonblocking(*dev, 1);
            return 0;
        }
        if (retry == kEnumerateRetries) return -1;
        ++retry;
        my_wxMessageBox(wxString::Format("NG retry %d times", retry), "Reconnect", wxOK | wxCENTRE);
        SA_SLEEP(kEnumeratePauseMs);
    }
}

int sa_hid_safe_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                          unsigned short pid) {
    for (int attempt = 0;;) {
        if (thread_stop) return -1;
        if (sa_hid_reconnect(devs, dev, vid, pid) == 0) {
            SA_SLEEP(kSettleMs);
            HIDSA_SYS_CONFIG probe = {};
            // A null handle makes the request fail quietly: a failed attempt.
            if (sa_get_config(*dev, &probe) >= 0) {
                my_wxMessageBox(wxString::Format("OK, sa_hid_safe_reconnect retry again %d", attempt),
                                "sa_hid_safe_reconnect", wxICON_INFORMATION);
                return 0;
            }
        }
        if (attempt == kSafeReconnectRetries) return -1;
        ++attempt;
        my_wxMessageBox(wxString::Format("NG, Retry again %d", attempt), "sa_hid_safe_reconnect",
                        wxICON_ERROR);
        if (attempt > retryTimes_max) {
            retryTimes_max = attempt;
            my_wxMessageBox(wxString::Format("Max Retry times %d", retryTimes_max),
                            "sa_hid_safe_reconnect", wxOK | wxCENTRE);
            my_msg_out_flush();
        }
    }
}

int sa_reboot_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, unsigned int guard) {
    sa_reboot(*dev, guard);
    SA_SLEEP(kRebootWaitMs);
    if (sa_hid_safe_reconnect(devs, dev, vid, pid) == 0 || thread_stop) return 0;
    return -1;
}
