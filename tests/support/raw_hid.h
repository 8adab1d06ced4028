// Raw hidapi access to an emulated adapter, for tests of the emulator itself
// (they must not depend on the tool's own transport): command reports built
// byte by byte from the adapter's description of its wire (emulator/wire.h,
// never the tool's headers), and a handle that closes itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <hidapi/hidapi.h>

#include "emulator/wire.h"

namespace rawhid {

namespace wire = emu::wire;

struct Closer {
    void operator()(hid_device* d) const { hid_close(d); }
};
using Handle = std::unique_ptr<hid_device, Closer>;

// Paths of the devices hidapi enumerates for the adapter's ids, in its order.
inline std::vector<std::string> adapter_paths(unsigned short vid = wire::kVendorId,
                                              unsigned short pid = wire::kProductId) {
    std::vector<std::string> paths;
    hid_device_info* devs = hid_enumerate(vid, pid);
    for (hid_device_info* d = devs; d; d = d->next) paths.emplace_back(d->path);
    hid_free_enumeration(devs);
    return paths;
}

inline Handle open_first() {
    auto paths = adapter_paths();
    return Handle(paths.empty() ? nullptr : hid_open_path(paths.front().c_str()));
}

using Report = std::array<unsigned char, wire::kCommandReportLen>;

inline Report command(unsigned char code, unsigned char length) {
    Report r{};
    r[wire::kOffCode] = code;
    r[wire::kOffLength] = length;
    return r;
}
inline Report get_config() { return command(wire::get_config::kCode, wire::get_config::kLength); }
inline Report memory(unsigned char target, unsigned char mode, uint32_t addr, uint32_t count) {
    namespace m = wire::memory;
    Report r = command(m::kCode, m::kLength);
    r[m::kOffTarget] = target;
    r[m::kOffMode] = mode;
    wire::put_u32(&r[m::kOffAddress], addr);
    wire::put_u32(&r[m::kOffCount], count);
    return r;
}
inline Report checksum(uint32_t count) {
    Report r = command(wire::checksum::kCode, wire::checksum::kLength);
    wire::put_u32(&r[wire::checksum::kOffCount], count);
    return r;
}
inline Report reboot(uint32_t guard = wire::kRebootGuard, unsigned char action = wire::reboot::kActionReboot) {
    Report r = command(wire::reboot::kCode, wire::reboot::kLength);
    wire::put_u32(&r[wire::reboot::kOffGuard], guard);
    r[wire::reboot::kOffAction] = action;
    return r;
}

// Sends a command report and, once it is taken, gives the adapter the time
// it needs to act on it before the next report.
inline int send(hid_device* d, const Report& r) {
    const int n = hid_send_feature_report(d, r.data(), r.size());
    if (n == static_cast<int>(r.size())) std::this_thread::sleep_for(wire::kCommandSettle);
    return n;
}

// Feature get of request_len bytes; the count hidapi returns, the bytes in out.
inline int get(hid_device* d, std::vector<unsigned char>& out, size_t request_len) {
    out.assign(request_len, 0);
    return hid_get_feature_report(d, out.data(), out.size());
}

// One 65-byte data report carrying block (padded with 0xFF).
inline int write_block(hid_device* d, const uint8_t* block, size_t n) {
    std::array<unsigned char, wire::kDataReportLen> r;
    r.fill(0xFF);
    r[0] = 0;
    for (size_t i = 0; i < n && i < wire::kBlockLen; ++i) r[1 + i] = block[i];
    return hid_write(d, r.data(), r.size());
}

}  // namespace rawhid
