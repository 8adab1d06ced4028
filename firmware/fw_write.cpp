#include "firmware/fw_write.h"

#include <cstring>
#include <memory>
#include <new>

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/msg_log.h"
#include "adapter/transport.h"
#include "firmware/flash_geometry.h"

namespace {

constexpr long kErrorStyle = wxOK | wxICON_ERROR;
static_assert(kErrorStyle == 0x204);
// The adapter programs and settles its flash before it can sum it.
constexpr unsigned kSettleBeforeChecksumMs = 500;

// Sectors an image of size bytes touches, and the bytes those sectors hold.
struct SectorRun {
    uint16_t sectors;
    uint32_t transfer_len;
};

SectorRun sectors_for(uint32_t size) {
    uint16_t small_count = 0;
    uint16_t large_count = 0;
    sa_get_fw_sector_num(size, &small_count, &large_count);
    const auto sectors = static_cast<uint16_t>(small_count + large_count);
    return {sectors, sa_get_fw_size_by_sector(0, sectors)};
}

}  // namespace

int sa_fw_image_fits(uint32_t size) {
    if (sa_cfg.fwSectorSize != cmd::kSmallSectorSize) {
        my_wxMessageBox(wxString::Format("sa_cfg.fwSectorSize %d, should be %d",
                                         static_cast<int>(sa_cfg.fwSectorSize),
                                         static_cast<int>(cmd::kSmallSectorSize)),
                        "Error File Size", kErrorStyle);
        return -1;
    }
    const SectorRun run = sectors_for(size);
    // An image beyond 16 bits of sectors wraps the count; the transfer would
    // then be shorter than the image, so it is refused like any oversize one.
    if (sa_cfg.fwSectorNum < run.sectors || run.transfer_len < size) {
        my_wxMessageBox("FW Binary is bigger than Flash ROM space", "Error File Size", kErrorStyle);
        return -1;
    }
    return 0;
}

int sa_write_aes_fw_image(const unsigned char* data, uint32_t size, uint32_t checksum,
                          const sa_fw_progress_fn& progress) {
    if (sa_fw_image_fits(size) < 0) return -1;
    const auto [sectors, transfer_len] = sectors_for(size);
    if (data == nullptr && size != 0) return -1;

    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[transfer_len]);
    if (!buffer) return -1;
    if (size != 0) std::memcpy(buffer.get(), data, size);
    std::memset(buffer.get() + size, 0xFF, transfer_len - size);

    if (sa_write_user_fw(pHidDevice, buffer.get(), &sa_cfg, sectors, 1, progress) < 0) return -1;

    SA_SLEEP(kSettleBeforeChecksumMs);

    unsigned int read_back = 0;
    if (sa_get_chksum(pHidDevice, &read_back, &sa_cfg, size) < 0) {
        my_wxMessageBox("Can not read Checksum, please try again", "FW Update", kErrorStyle);
        return -1;
    }
    if (read_back == checksum) return 0;
    my_wxMessageBox(wxString::Format("Read back Checksum=0x%x should be 0x%x", read_back, checksum),
                    "FW Update", kErrorStyle);
    return -1;
}
