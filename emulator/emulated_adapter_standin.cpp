// EmulatedAdapter on the stand-in HID library's bus (standin_hid.h), where no
// umockdev testbed can be had. The plug, the reboot's absence and the ports
// are those of every attachment (emulated_adapter_common.cpp); the adapter is
// reached through the stand-in's hid_* functions instead of a hidraw node.
#include "emulator/emulated_adapter_impl.h"
#include "emulator/standin_hid.h"

namespace emu {

// One plug on the stand-in's bus, and the owner the bus reports to.
struct Attachment final : standin::PlugOwner {
    explicit Attachment(EmulatedAdapter::Impl& a) : adapter(a) {}
    EmulatedAdapter::Impl& adapter;
    std::shared_ptr<standin::Plug> plug;

    void pace() override { adapter.pace(); }
    // The bus has cut the plug off.
    void leave(const Exchange& ex) override { adapter.leave(ex.reboot); }
};

void AttachmentDeleter::operator()(Attachment* attachment) const { delete attachment; }

// The stand-in's bus needs no setting up.
void open_bus() {}

AttachmentPtr attach(EmulatedAdapter::Impl& adapter, std::string& path) {
    standin::DeviceListing listing;
    listing.port = adapter.port;
    listing.manufacturer = adapter.options.manufacturer;
    listing.product = adapter.options.product;
    listing.serial = adapter.options.serial;
    listing.release = adapter.options.bcd_device;
    listing.listing = adapter.options.listing;
    listing.reports = adapter.model->reports();
    path = standin::device_path(adapter.port, adapter.options.listing, 0, standin::bus_instance(), listing.reports);
    AttachmentPtr a(new Attachment(adapter));
    a->plug = standin::plug(listing, adapter.model, *a);
    return a;
}

void detach(Attachment& attachment) { standin::unplug(*attachment.plug); }

std::string EmulatedAdapter::umockdev_dir() { return {}; }

}  // namespace emu
