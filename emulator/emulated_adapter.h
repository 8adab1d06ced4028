// An emulated Ramsel-Q adapter attached where the real one would be: a USB HID
// device 1fc9:0083 in a umockdev testbed, found and opened by the real hidapi
// (hidraw backend) and answering the hidraw node's ioctls and writes from an
// AdapterModel (emulated_adapter.cpp). The process must run with
// libumockdev-preload (link the test main `ramselq_emulator_test_main`, which
// re-executes the binary under it).
//
// In a build with RAMSELQ_EMULATOR_STANDIN (always on Windows) the adapter
// hangs on the bus of the emulator's stand-in HID library instead
// (emulated_adapter_standin.cpp, standin_hid.h), whose hid_* functions the
// process then calls in hidapi's place; no preload, no testbed.
//
// All adapters of a process share one bus, so two of them enumerate side
// by side; the lower USB port sorts first in hidapi's enumeration.
//
// Typical use:
//   emu::EmulatedAdapter adapter;                 // plugged in, defaults
//   adapter.model().set_boot_ver(0x0204);
//   ... run the tool's functions ...
//   EXPECT_TRUE(adapter.model().refusals().empty());
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "emulator/adapter_model.h"

namespace emu {

// How the system lists one adapter: hidapi's hidraw backend lists a device
// once per top-level usage of its report descriptor (one path, several
// entries), and once per HID interface (one path each).
enum class Listing {
    Once,           // one interface, one top-level collection
    TwoUsages,      // one interface whose descriptor has two top-level collections
    TwoInterfaces,  // two HID interfaces of the one USB device, both answering
};

struct AdapterOptions {
    // USB port (1..99) the adapter hangs on; 0 picks the lowest free one.
    unsigned port = 0;
    std::string serial = "RQ0000000001";
    std::string manufacturer = "Ramsel";
    std::string product = "Ramsel-Q";
    uint16_t bcd_device = 0x0100;
    bool plugged = true;  // plug in at construction
    std::chrono::milliseconds absence{1000};  // off the bus after a reboot
    Listing listing = Listing::Once;
    // false: the system cannot tell where it is plugged in (its USB device
    // has no port path), as on a system that does not say.
    bool placed = true;
};

class EmulatedAdapter {
public:
    EmulatedAdapter();
    explicit EmulatedAdapter(const AdapterOptions& options);
    // Takes a model that already holds some state (e.g. loaded from a file).
    EmulatedAdapter(const AdapterOptions& options, std::shared_ptr<AdapterModel> model);
    ~EmulatedAdapter();  // unplugs
    EmulatedAdapter(const EmulatedAdapter&) = delete;
    EmulatedAdapter& operator=(const EmulatedAdapter&) = delete;

    AdapterModel& model();
    const AdapterModel& model() const;
    std::shared_ptr<AdapterModel> shared_model();

    // --- bus --------------------------------------------------------------
    void plug();      // no-op when plugged
    void unplug();    // no-op when unplugged; fds opened before fail with ENODEV
    void replug();    // unplug, then plug at once
    bool plugged() const;
    // Time the adapter stays off the bus after a reboot.
    void set_absence_time(std::chrono::milliseconds absence);
    std::chrono::milliseconds absence_time() const;
    // Waits for a reboot's replug (or any plug state) to happen.
    bool wait_plugged(bool state, std::chrono::milliseconds timeout) const;
    // Times the adapter has been plugged in, the first plug included; a
    // reboot's return shows as one more. Free of the race of wait_plugged
    // against a short absence.
    unsigned plugs() const;
    bool wait_plugs(unsigned count, std::chrono::milliseconds timeout) const;

    // hidraw node of the current (or last) attachment, e.g. "/dev/hidraw0";
    // the first interface's when there are two. On the stand-in HID library
    // it is the HID device path hid_enumerate lists, derived from the port
    // (the same after a reboot), e.g. "\\?\HID#VID_1FC9&PID_0083#7&…".
    std::string hidraw_path() const;
    unsigned port() const;
    // Plugs in at port from the next plug on (a reboot's return included), as
    // a user who moves the adapter to another socket while it is away; the
    // current attachment stays where it is.
    void move_to_port(unsigned port);
    // Directory of the testbed shared by every adapter of the process; empty
    // on the stand-in HID library, which has none.
    static std::string umockdev_dir();

    struct Impl;  // opaque; public only so that the attachment's callbacks can name it

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace emu
