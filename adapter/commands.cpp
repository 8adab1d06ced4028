/*
 * Turns each adapter operation into one command report, then reads a reply or moves 64-byte data
 * blocks. The command of a transfer must go first, since it alone carries target, address and
 * count; the blocks after it hold nothing but data. Failures come back as negative values, and the
 * two write functions also return -1 when thread_stop ends them at a point where stopping is
 * allowed.
 */
#include "adapter/commands.h"

#include <algorithm>
#include <cstring>

#include "adapter/byte_order.h"
#include "adapter/globals.h"
#include "adapter/transport.h"

using namespace cmd;

HIDSA_SYS_CONFIG sa_cfg = {};

// The code is the top three bits of hwVer, so it stays within 0..7: 0xA1 gives index 5. A
// converted older reply has hwVer 0 and lands on index 0.
const char* const sa_product_name_tbl[8] = {
    "Unknown Model", "Unknown Model", "Unknown Model", "Unknown Model",
    "Unknown Model", "Ramsel",        "Okanta",        "Bluvia",
};

namespace {

using CommandReport = unsigned char[kCommandReportLen];
using DataReport = unsigned char[kDataReportLen];

// Every byte that holds no field stays 0: the adapter rejects stray bytes.
void begin_command(CommandReport& r, unsigned char code, unsigned char length) {
    // r is a reference to the array, so sizeof gives all 21 bytes, not the size of a pointer.
    std::memset(r, 0, sizeof r);
    r[1] = code;
    r[2] = length;
}

void build_memory_command(CommandReport& r, unsigned char target, unsigned char mode,
                          unsigned int addr, unsigned int count) {
    begin_command(r, kCodeMemory, kLenMemory);
    r[kOffTarget] = target;
    r[kOffMode] = mode;
    le::put_u32(&r[kOffAddress], addr);
    le::put_u32(&r[kOffCount], count);
}

// Replies with cfgVer 0 come in the older layout: sector count at 12-13,
// sector size at 14-15, and no hardware byte.
void convert_older_layout(HIDSA_SYS_CONFIG* cfg) {
    if (cfg->cfgVer != 0) return;
    unsigned char raw[kConfigLen];
    // The old count sits where the new sector size goes, so both are read from a copy. The old
    // size covers byte 14, now hwVer, which is cleared below lest it pass for a product code.
    std::memcpy(raw, cfg, sizeof raw);
    const uint16_t sector_num = le::get_u16(&raw[12]);
    const uint16_t sector_size = le::get_u16(&raw[14]);
    cfg->fwSectorNum = sector_num;
    cfg->fwSectorSize = sector_size;
    cfg->hwVer = 0;
}

unsigned blocks_in_sector(unsigned sector) {
    return sector < kSmallSectorCount ? kBlocksPerSmallSector : kBlocksPerLargeSector;
}

}  // namespace

int sa_get_config(hid_device* dev, HIDSA_SYS_CONFIG* cfg) {
    CommandReport r;
    begin_command(r, kCodeGetConfig, 0);
    my_hid_send_feature_report(dev, r, sizeof r);

    r[0] = 0;
    const int res = my_hid_get_feature_report(dev, r, 1 + kConfigLen);
    if (res < 0) return res;
    std::memcpy(cfg, &r[1], kConfigLen);
    convert_older_layout(cfg);
    return res;
}

// Compares 20 further replies with the first, reserved bytes included; one failed or differing
// reply gives -1.
int sa_comm_isOK(hid_device* dev) {
    HIDSA_SYS_CONFIG reference = {};
    if (sa_get_config(dev, &reference) < 0) return -1;
    for (int i = 0; i < 20; ++i) {
        HIDSA_SYS_CONFIG again = {};
        if (sa_get_config(dev, &again) < 0) return -1;
        if (std::memcmp(&again, &reference, sizeof reference) != 0) return -1;
    }
    return 0;
}

int sa_get_chksum(hid_device* dev, unsigned int* sum, HIDSA_SYS_CONFIG* cfg, unsigned int len) {
    (void)cfg;
    CommandReport r;
    begin_command(r, kCodeGetChecksum, kLenGetChecksum);
    le::put_u32(&r[kOffChecksumCount], len);
    my_hid_send_feature_report(dev, r, sizeof r);

    r[0] = 0;
    const int res = my_hid_get_feature_report(dev, r, 1 + kChecksumLen);
    if (res < 0) return res;
    *sum = le::get_u32(&r[1]);
    return res;
}

int sa_read_eeprom(hid_device* dev, unsigned char* buf, unsigned int addr, unsigned int len) {
    CommandReport r;
    build_memory_command(r, kTargetEeprom, kModeRead, addr, len);
    const int sent = my_hid_send_feature_report(dev, r, sizeof r);
    if (sent < 0) return sent;

    // Blocks are read whole and the last is cut to the space left in buf: 100 bytes arrive as 64,
    // then 36.
    for (unsigned int done = 0; done < len; done += kBlockLen) {
        DataReport block;
        block[0] = 0;
        const int res = my_hid_get_feature_report(dev, block, sizeof block);
        if (res < 0) return res;
        std::memcpy(buf + done, &block[1], std::min(kBlockLen, len - done));
    }
    return 0;
}

int sa_write_eeprom(hid_device* dev, unsigned char* buf, unsigned int addr, unsigned int len) {
    // A record is written whole or not at all: a stop request is honoured
    // only before the first report, never between its blocks, where it would
    // leave entries that straddle two blocks failing their checks. A caller
    // that writes one record in several commands has made that test itself.
    const bool first_of_record = !TransportStopShield::Held();
    // Held() is sampled before this shield exists, so it tells of a caller's shield, such as the
    // one sa_eeprom_lens_info_write holds across its commands.
    TransportStopShield whole_record;
    if (first_of_record && thread_stop) return -1;

    CommandReport r;
    build_memory_command(r, kTargetEeprom, kModeWrite, addr, len);
    my_hid_send_feature_report(dev, r, sizeof r);

    for (unsigned int done = 0; done < len; done += kBlockLen) {
        DataReport block;
        block[0] = 0;
        const unsigned int n = std::min(kBlockLen, len - done);
        std::memcpy(&block[1], buf + done, n);
        // The report length is fixed, so a short block is filled up: a 10-byte record goes out
        // with 54 bytes of 0xFF.
        std::memset(&block[1 + n], 0xFF, kBlockLen - n);
        const int res = my_hid_write(dev, block, sizeof block);
        if (res < 0) return res;
    }
    return 0;
}

int sa_write_user_fw(hid_device* dev, unsigned char* image, HIDSA_SYS_CONFIG* cfg,
                     unsigned int sectors, unsigned char aesImage, const sa_fw_progress_fn& progress) {
    (void)cfg;
    CommandReport r;
    // For flash the count field holds sectors, not bytes, and the write starts at address 0.
    build_memory_command(r, kTargetFlash, aesImage ? kModeWriteEnciphered : kModeWrite, 0,
                         sectors);
    my_hid_send_feature_report(dev, r, sizeof r);

    if (sectors == 0) return 0;
    if (thread_stop) return -1;

    unsigned blocks_total = 0;
    // Sectors differ in size, so the total is summed: 23 sectors make 22 x 64 + 512 = 1920 blocks.
    for (unsigned int s = 0; s < sectors; ++s) blocks_total += blocks_in_sector(s);
    unsigned blocks_sent = 0;
    const unsigned char* next = image;
    for (unsigned int s = 0; s < sectors; ++s) {
        for (unsigned b = 0; b < blocks_in_sector(s); ++b, ++blocks_sent) {
            DataReport block;
            block[0] = 0;
            // Nothing is padded here: image must hold full data for every sector announced.
            std::memcpy(&block[1], next, kBlockLen);
            next += kBlockLen;
            const int res = my_hid_write(dev, block, sizeof block);
            if (res < 0) return res;
        }
        if (progress) progress(blocks_sent, blocks_total);
        // Once the last sector is out the write is complete, so a stop request arriving now must
        // not turn it into -1. Earlier ones take effect between sectors, not inside one.
        if (s + 1 == sectors) return 0;
        if (thread_stop) return -1;
    }
    return 0;
}

int sa_reboot(hid_device* dev, unsigned int guard) {
    CommandReport r;
    begin_command(r, kCodeReboot, kLenReboot);
    le::put_u32(&r[kOffGuard], guard);
    r[kOffAction] = kActionReboot;
    my_hid_send_feature_report(dev, r, sizeof r);
    return 0;
}
