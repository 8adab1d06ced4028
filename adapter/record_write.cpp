#include "adapter/record_write.h"

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/msg_log.h"
#include "adapter/sys_cfg_record.h"
#include "adapter/transport.h"

int sa_eeprom_write_verified(hid_device* dev, const char* record, const std::function<int(hid_device*)>& write,
                             int (*verify)(hid_device*)) {
    constexpr int kTries = 2;
    for (int attempt = 1;; ++attempt) {
        const int written = write(dev);
        if (written < 0) return written;
        SA_SLEEP(eeprom::kCommitPauseMs);
        int same;
        {
            // A stop request waits for the read-back (a few milliseconds) as
            // for the write: the record went out, and the job must know
            // whether the adapter holds it to say what it now names; a read
            // cut short would also leave its replies pending on the adapter.
            const TransportStopShield shield;
            same = verify(dev);
        }
        if (same <= 0) return same;
        my_wxMessageBox(wxString::Format("%s read back differs from what was written (attempt %d of %d)", record,
                                         attempt, kTries),
                        "Verify", eeprom::kStyleError);
        if (attempt == kTries) return SA_EEPROM_READ_BACK_DIFFERS;
    }
}
