// The stand-in HID library: hidapi's C functions (hidapi/hidapi.h, 0.13.1)
// answered by emulated adapters in this process, with the return conventions
// of hidapi's Windows backend. It replaces hidapi where no umockdev testbed
// can be had: on Windows, and in Linux builds with RAMSELQ_EMULATOR_STANDIN
// that prove the tests against it.
//
// The bus is process-wide. An attachment (emulated_adapter_standin.cpp, or
// the hidapi.dll stand-in) plugs an adapter in and gets a Plug; every handle
// hid_open_path gives out belongs to the plug it opened, and once that plug
// is off the bus (unplug, reboot, removal) every call on the handle fails,
// also after the adapter is back under a new plug, as ENODEV does on Linux.
//
// Exchanges go through the AdapterModel's wire entry points (feature_set,
// feature_get, output_report, open), then after_exchange() and the owner's
// pace(), in the caller's thread, under the plug's mutex: that mutex orders
// each exchange against the unplug that cuts the plug off, so that an
// exchange either reaches a plugged adapter or fails.
//
// Listing, as the Windows backend lists it: one entry per top-level
// collection of each plugged adapter in port order, the path lower case and
// derived from the port alone (the same across a reboot, different between
// ports), interface_number -1 for a device of one interface; a device of
// several top-level collections (Listing::TwoUsages, Reports::collections 2)
// a path per collection ("&col01", "&col02"), each with its own report
// lengths; Listing::TwoInterfaces a path per interface ("&mi_00", "&mi_01")
// with interface_number 0 and 1.
//
// What Windows' HID class and hidapi's Windows backend do with the lengths
// a collection declares is done here too: a feature get with a buffer
// shorter than the feature report fails with 0x57 before it reaches the
// adapter (a longer one passes whole); a feature set is padded with zeros
// to the feature report, or cut to it, and counts the caller's length; an
// output report is padded or cut to the output report and counts that
// length; a collection without such a report refuses it with 0x57.
// hid_write waits for the adapter to take the report as long as the build's
// hidapi.dll does (RAMSELQ_STANDIN_WRITE_WAIT_MS, hidapi 0.13.1's 1 s unless
// set): a write that outlasts it fails, and the adapter still takes it
// later, unless that hidapi.dll cancels it (RAMSELQ_STANDIN_WRITE_CANCEL).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <hidapi/hidapi.h>

#include "emulator/adapter_model.h"
#include "emulator/emulated_adapter.h"

namespace emu::standin {

// What the system shows of one plugged adapter.
struct DeviceListing {
    unsigned port = 1;
    std::string manufacturer = "Ramsel";
    std::string product = "Ramsel-Q";
    std::string serial = "RQ0000000001";
    uint16_t release = 0x0100;
    Listing listing = Listing::Once;
    Reports reports;
};

// The attachment behind a plug. Both calls come inside an exchange, on the
// caller's thread, with the plug's mutex held: they must not plug or unplug
// (schedule that on a thread of the owner's instead).
class PlugOwner {
public:
    // After every exchange: the latency model's pause.
    virtual void pace() = 0;
    // The exchange takes the adapter off the bus (ex.reboot or ex.remove);
    // the plug is already cut off when this runs.
    virtual void leave(const Exchange& ex) = 0;

protected:
    ~PlugOwner() = default;
};

class Plug;

// Puts the adapter on the bus. The owner must outlive the plug's time on
// the bus: unplug() before it goes.
std::shared_ptr<Plug> plug(const DeviceListing& listing, std::shared_ptr<AdapterModel> model, PlugOwner& owner);
// Takes it off the bus; handles opened through it fail from then on. A
// second call does nothing.
void unplug(Plug& plug);

// The bus's own part of its adapters' device instance ids, as the hub an
// adapter hangs on belongs to one machine. The tests' bus is a machine of its
// own in every process (standin_tests.cpp): test processes running side by
// side never meet in each other's adapters, nor in the tool's writers' locks,
// which on Windows are the machine's and named by that instance. The
// hidapi.dll stand-in's bus is the same machine in every process
// (kSharedBus, standin_dll.cpp): programs started one after another or side
// by side meet the same adapter, as they would a real one.
constexpr uint32_t kSharedBus = 0;
uint32_t bus_instance();

// Windows' device interface path of the adapter's own top-level collection
// of HID interface interface_index (from 0) of the adapter at port of bus,
// as hid_enumerate lists it.
std::string device_path(unsigned port, Listing listing, unsigned interface_index = 0, uint32_t bus = bus_instance(),
                        const Reports& reports = {});
// The path of top-level collection `collection` (from 1; 0 for a device of
// one collection) of that interface.
std::string collection_path(unsigned port, Listing listing, unsigned interface_index, unsigned collection,
                            uint32_t bus = bus_instance());
// How long hid_write waits for the adapter, and whether it cancels a write
// that outlasts the wait.
std::chrono::milliseconds write_wait();
bool write_cancelled_after_wait();

// The container id (16 bytes) of the device behind an open handle: one per
// adapter, shared by its interfaces. False once the handle's adapter is off
// the bus. (hid_winapi_get_container_id on Windows.)
bool container_id(hid_device* dev, uint8_t out[16]);

// --- what hid_init and hid_exit do beyond the bus ----------------------------
// Each build of the library brings one definition of both: the tests' bus
// starts empty (standin_tests.cpp); the hidapi.dll stand-in plugs in the
// adapter of its scenario file and keeps its files (standin_dll.cpp).

// Runs once, at the first hid_init or the first call that implies one
// (hid_enumerate, hid_open, hid_open_path). False, with the reason, makes
// that call and every later hid_init fail.
bool first_init(std::string& error);
// Runs at every hid_exit.
void at_exit();

}  // namespace emu::standin

// hidapi 0.14's, which the stand-in has too: the report descriptor of the
// open collection. 0.13.1's header does not declare it.
extern "C" int HID_API_EXPORT_CALL hid_get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size);
