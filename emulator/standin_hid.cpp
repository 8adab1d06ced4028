#include "emulator/standin_hid.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/report_descriptor.h"
#include "emulator/standin_system.h"
#include "emulator/wire.h"

#ifndef RAMSELQ_STANDIN_WRITE_WAIT_MS
#define RAMSELQ_STANDIN_WRITE_WAIT_MS 1000
#endif
#ifndef RAMSELQ_STANDIN_WRITE_CANCEL
#define RAMSELQ_STANDIN_WRITE_CANCEL 0
#endif

namespace emu::standin {

// One attachment of an adapter: handles opened through it keep it, and fail
// once it is off the bus.
class Plug {
public:
    std::mutex mutex;            // orders every exchange against the unplug
    PlugOwner* owner = nullptr;  // null once off the bus
    std::condition_variable gone;  // blocking reads wait on it
    std::shared_ptr<AdapterModel> model;
    DeviceListing listing;
    std::vector<Collection> collections;  // of the report descriptor, in its order
    uint8_t container[16] = {};
};

}  // namespace emu::standin

// What hid_open_path hands out.
struct hid_device_ {
    std::shared_ptr<emu::standin::Plug> plug;
    std::atomic<bool> blocking{true};
    std::atomic<const wchar_t*> error{nullptr};  // null: "Success"
    hid_device_info* info = nullptr;              // the listing at the open
    emu::Collection collection;                   // the top-level collection opened
};

namespace emu::standin {

namespace {

// The GUID of the HID device interface class, the tail of every path.
constexpr const char* kHidInterfaceClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Never destroyed: a handle may outlive the statics of the process.
struct Bus {
    std::mutex mutex;
    std::vector<std::shared_ptr<Plug>> plugs;  // on the bus
    std::once_flag init_once;
    bool init_ok = false;
    std::string init_error;
};
Bus& bus() {
    static Bus* b = new Bus;
    return *b;
}

// --- errors, as the Windows backend words them --------------------------------

struct SystemError {
    int err;                  // errno
    unsigned long code;       // what GetLastError() gives for it
    const wchar_t* text;      // FormatMessage's text for that code
};
constexpr SystemError kSystemErrors[] = {
    {ENOENT, 0x2, L"The system cannot find the file specified."},
    {EACCES, 0x5, L"Access is denied."},
    {EPERM, 0x5, L"Access is denied."},
    {EBUSY, 0x20, L"The process cannot access the file because it is being used by another process."},
    {EIO, 0x1F, L"A device attached to the system is not functioning."},
    // A refused report is a stalled control transfer.
    {EPIPE, 0x1F, L"A device attached to the system is not functioning."},
    {ENOTTY, 0x32, L"The request is not supported."},
    {EINVAL, 0x57, L"The parameter is incorrect."},
    {ENODEV, 0x48F, L"The device is not connected."},
    {ETIMEDOUT, 0x102, L"The wait operation timed out."},
};

const SystemError& system_error(int err) {
    for (const SystemError& e : kSystemErrors)
        if (e.err == err) return e;
    return kSystemErrors[2];
}

// hid_error hands out pointers that must stay valid while other threads fail
// calls of their own: every text is kept for good (a handful of them: an
// operation and a system error each).
const wchar_t* keep(const std::wstring& text) {
    static auto* kept = new std::set<std::wstring>;
    static auto* kept_mutex = new std::mutex;
    std::lock_guard lock(*kept_mutex);
    return kept->insert(text).first->c_str();
}

// "HidD_SetFeature: (0x0000048F) The device is not connected."
const wchar_t* winapi_text(const wchar_t* op, const SystemError& e) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring code = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4) code += kHex[(e.code >> shift) & 0xF];
    return keep(std::wstring(op) + L": (" + code + L") " + e.text);
}

std::atomic<const wchar_t*> global_error{nullptr};

void set_global(const wchar_t* text) { global_error = text ? keep(text) : nullptr; }

// A failed call on dev (or on no device: the global error).
int fail(hid_device* dev, const wchar_t* op, int err) {
    const SystemError& e = system_error(err);
    const wchar_t* text = winapi_text(op, e);
    if (dev)
        dev->error = text;
    else
        global_error = text;
    sys::set_error(err, e.code);
    return -1;
}
int fail_text(hid_device* dev, const wchar_t* text) {
    if (dev) dev->error = keep(text);
    return -1;
}

// --- strings -----------------------------------------------------------------

// UTF-8 to wchar_t: UTF-16 where wchar_t has 16 bits (Windows), UTF-32
// elsewhere. A malformed sequence becomes U+FFFD.
std::wstring widen(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc >> 6) != 0x2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
            i += 1;
        } else {
            i += 1 + extra;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (cp >> 10));
                out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
                continue;
            }
        }
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

char* copy_c(const std::string& s) {
    char* out = new char[s.size() + 1];
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}
wchar_t* copy_w(const std::wstring& s) {
    wchar_t* out = new wchar_t[s.size() + 1];
    std::wmemcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Copies into a caller's buffer of maxlen characters, cut and terminated as
// the Windows backend's wcsncpy does.
int copy_out(hid_device* dev, const wchar_t* from, wchar_t* to, size_t maxlen) {
    if (!to || !maxlen) return fail_text(dev, L"Zero buffer/length");
    std::wcsncpy(to, from ? from : L"", maxlen);
    to[maxlen - 1] = L'\0';
    dev->error = nullptr;
    return 0;
}

bool same_path(const char* a, const std::string& b) {
    // Windows' device paths ignore case.
    const size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// --- the listing -------------------------------------------------------------

unsigned interfaces_of(Listing listing) { return listing == Listing::TwoInterfaces ? 2 : 1; }

// The listing entries of one plug, in the order the system gives them,
// each with the collection it lists.
std::vector<std::pair<hid_device_info*, Collection>> entries_of(const Plug& p) {
    std::vector<std::pair<hid_device_info*, Collection>> out;
    const unsigned collections = static_cast<unsigned>(p.collections.size());
    for (unsigned i = 0; i < interfaces_of(p.listing.listing); ++i) {
        for (unsigned c = 0; c < collections; ++c) {
            auto* d = new hid_device_info{};
            d->path = copy_c(collection_path(p.listing.port, p.listing.listing, i, collections > 1 ? c + 1 : 0));
            d->vendor_id = wire::kVendorId;
            d->product_id = wire::kProductId;
            d->serial_number = copy_w(widen(p.listing.serial));
            d->release_number = p.listing.release;
            d->manufacturer_string = copy_w(widen(p.listing.manufacturer));
            d->product_string = copy_w(widen(p.listing.product));
            d->usage_page = p.collections[c].usage_page;
            d->usage = p.collections[c].usage;
            // The Windows backend knows the interface only of a device of several.
            d->interface_number = p.listing.listing == Listing::TwoInterfaces ? static_cast<int>(i) : -1;
            d->bus_type = HID_API_BUS_USB;
            out.emplace_back(d, p.collections[c]);
        }
    }
    return out;
}

hid_device_info* chain(const std::vector<hid_device_info*>& entries) {
    for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i]->next = entries[i + 1];
    return entries.empty() ? nullptr : entries.front();
}

// The adapter's port on bus in 8 hex digits, spread so that neighbouring
// ports (and buses) do not look alike, as the system's instance ids do.
uint32_t port_digits(unsigned port, uint32_t bus) {
    uint32_t x = port + 0x7F4A7C15u + bus * 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// --- exchanges ---------------------------------------------------------------

// One exchange with the adapter behind dev, in the attachment's order: the
// model's entry point, its exchange hook, the bus's pace; then the reboot or
// removal the exchange brought, which cuts the plug off at once.
template <class Call>
int exchange(hid_device* dev, const wchar_t* op, std::vector<uint8_t>* reply, Call call) {
    Plug& p = *dev->plug;
    std::unique_lock lock(p.mutex);
    if (!p.owner) return fail(dev, op, ENODEV);
    dev->error = nullptr;
    Exchange ex = call(*p.model);
    p.model->after_exchange();
    p.owner->pace();
    if (reply) *reply = std::move(ex.reply);
    if (ex.reboot || ex.remove) {
        PlugOwner* owner = p.owner;
        p.owner = nullptr;
        {
            Bus& b = bus();
            std::lock_guard bus_lock(b.mutex);
            std::erase_if(b.plugs, [&](const std::shared_ptr<Plug>& q) { return q.get() == &p; });
        }
        p.gone.notify_all();
        owner->leave(ex);
    }
    if (ex.result < 0) return fail(dev, op, ex.error);
    return static_cast<int>(ex.result);
}

bool initialise() {
    Bus& b = bus();
    std::call_once(b.init_once, [&] { b.init_ok = first_init(b.init_error); });
    if (b.init_ok) return true;
    set_global(widen(b.init_error).c_str());
    return false;
}

}  // namespace

std::shared_ptr<Plug> plug(const DeviceListing& listing, std::shared_ptr<AdapterModel> model, PlugOwner& owner) {
    auto p = std::make_shared<Plug>();
    p->owner = &owner;
    p->model = std::move(model);
    p->listing = listing;
    p->collections = collections_of(listing.reports, listing.listing == Listing::TwoUsages);
    // One id per port, shared by the interfaces, the same across reboots.
    const uint32_t digits = port_digits(listing.port, bus_instance());
    for (int i = 0; i < 16; ++i) p->container[i] = static_cast<uint8_t>((digits >> (8 * (i % 4))) ^ (0x5A + 29 * i));
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    b.plugs.push_back(p);
    std::stable_sort(b.plugs.begin(), b.plugs.end(),
                     [](const auto& x, const auto& y) { return x->listing.port < y->listing.port; });
    return p;
}

void unplug(Plug& p) {
    std::lock_guard lock(p.mutex);
    p.owner = nullptr;
    {
        Bus& b = bus();
        std::lock_guard bus_lock(b.mutex);
        std::erase_if(b.plugs, [&](const std::shared_ptr<Plug>& q) { return q.get() == &p; });
    }
    p.gone.notify_all();
}

std::string collection_path(unsigned port, Listing listing, unsigned interface_index, unsigned collection,
                            uint32_t bus) {
    char part[64];
    std::snprintf(part, sizeof part, "\\\\?\\hid#vid_%04x&pid_%04x", wire::kVendorId, wire::kProductId);
    std::string path = part;
    if (interfaces_of(listing) > 1) {
        std::snprintf(part, sizeof part, "&mi_%02x", interface_index);
        path += part;
    }
    if (collection > 0) {
        std::snprintf(part, sizeof part, "&col%02x", collection);
        path += part;
    }
    // The instance of each collection counts from 0.
    std::snprintf(part, sizeof part, "#7&%08x&0&%04x#", static_cast<unsigned>(port_digits(port, bus)),
                  collection > 0 ? collection - 1 : 0);
    return path + part + kHidInterfaceClass;
}

std::string device_path(unsigned port, Listing listing, unsigned interface_index, uint32_t bus,
                        const Reports& reports) {
    const std::vector<Collection> collections = collections_of(reports, listing == Listing::TwoUsages);
    unsigned own = 0;
    for (unsigned c = 0; collections.size() > 1 && c < collections.size(); ++c)
        if (collections[c].usage == kAdapterUsage) own = c + 1;
    return collection_path(port, listing, interface_index, own, bus);
}

std::chrono::milliseconds write_wait() { return std::chrono::milliseconds(RAMSELQ_STANDIN_WRITE_WAIT_MS); }
bool write_cancelled_after_wait() { return RAMSELQ_STANDIN_WRITE_CANCEL != 0; }

bool container_id(hid_device* dev, uint8_t out[16]) {
    Plug& p = *dev->plug;
    std::lock_guard lock(p.mutex);
    if (!p.owner) return false;
    std::memcpy(out, p.container, sizeof p.container);
    return true;
}

}  // namespace emu::standin

// --- hidapi ------------------------------------------------------------------

using namespace emu::standin;

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    set_global(nullptr);
    return initialise() ? 0 : -1;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    at_exit();
    set_global(nullptr);
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    if (hid_init() < 0) return nullptr;
    std::vector<hid_device_info*> found;
    {
        Bus& b = bus();
        std::lock_guard lock(b.mutex);
        if ((vendor_id == 0 || vendor_id == emu::wire::kVendorId) &&
            (product_id == 0 || product_id == emu::wire::kProductId))
            for (const auto& p : b.plugs)
                for (const auto& [d, collection] : entries_of(*p)) found.push_back(d);
    }
    if (found.empty())
        set_global(vendor_id == 0 && product_id == 0 ? L"No HID devices found in the system."
                                                     : L"No HID devices with requested VID/PID found in the system.");
    return chain(found);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        delete[] devs->path;
        delete[] devs->serial_number;
        delete[] devs->manufacturer_string;
        delete[] devs->product_string;
        delete devs;
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
    hid_device_info* devs = hid_enumerate(vendor_id, product_id);
    if (!devs) return nullptr;
    const char* path = nullptr;
    for (const hid_device_info* d = devs; d && !path; d = d->next)
        if (d->vendor_id == vendor_id && d->product_id == product_id &&
            (!serial_number || (d->serial_number && std::wcscmp(serial_number, d->serial_number) == 0)))
            path = d->path;
    hid_device* dev = nullptr;
    if (path)
        dev = hid_open_path(path);
    else
        set_global(L"Device with requested VID/PID/(SerialNumber) not found");
    hid_free_enumeration(devs);
    return dev;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    if (hid_init() < 0) return nullptr;
    if (!path) {
        fail(nullptr, L"open_device", ENOENT);
        return nullptr;
    }
    std::shared_ptr<Plug> found;
    hid_device_info* info = nullptr;
    emu::Collection opened;
    {
        Bus& b = bus();
        std::lock_guard lock(b.mutex);
        for (const auto& p : b.plugs) {
            for (const auto& [d, collection] : entries_of(*p)) {
                if (!found && same_path(path, d->path)) {
                    found = p;
                    info = d;
                    opened = collection;
                } else {
                    hid_free_enumeration(d);
                }
            }
            if (found) break;
        }
    }
    if (!found) {
        fail(nullptr, L"open_device", ENOENT);
        return nullptr;
    }
    {
        std::lock_guard lock(found->mutex);
        // Cut off between the listing and the open: gone.
        const int refused = found->owner ? found->model->open() : ENOENT;
        if (refused != 0) {
            hid_free_enumeration(info);
            fail(nullptr, L"open_device", refused);
            return nullptr;
        }
    }
    auto* dev = new hid_device_;
    dev->plug = std::move(found);
    dev->info = info;
    dev->collection = opened;
    return dev;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (!dev) return;
    hid_free_enumeration(dev->info);
    delete dev;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (!data || !length) return fail_text(dev, L"Zero buffer/length");
    if (dev->collection.output == 0) return fail(dev, L"WriteFile", EINVAL);
    // Padded or cut to the collection's output report, id included.
    std::vector<uint8_t> report(size_t{dev->collection.output} + 1, 0);
    std::memcpy(report.data(), data, std::min(length, report.size()));
    // The adapter takes its time; hid_write waits so long.
    const std::chrono::milliseconds delay = dev->plug->model->next_write_delay();
    if (delay > write_wait()) {
        std::this_thread::sleep_for(write_wait());
        if (write_cancelled_after_wait()) {
            dev->plug->model->cancel_write();
        } else {
            // Left pending: the adapter takes it later all the same.
            exchange(dev, L"WriteFile", nullptr,
                     [&](emu::AdapterModel& m) { return m.output_report(report.data(), report.size()); });
        }
        return fail(dev, L"hid_write/WaitForSingleObject", ETIMEDOUT);
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return exchange(dev, L"WriteFile", nullptr,
                    [&](emu::AdapterModel& m) { return m.output_report(report.data(), report.size()); });
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
    if (!data || !length) return fail_text(dev, L"Zero buffer/length");
    // The adapter sends no input reports: a read waits out its time, or
    // ends with the adapter's leaving.
    Plug& p = *dev->plug;
    std::unique_lock lock(p.mutex);
    if (!p.owner) return fail(dev, L"ReadFile", ENODEV);
    dev->error = nullptr;
    auto off_bus = [&] { return p.owner == nullptr; };
    if (milliseconds < 0)
        p.gone.wait(lock, off_bus);
    else if (milliseconds > 0)
        p.gone.wait_for(lock, std::chrono::milliseconds(milliseconds), off_bus);
    if (!p.owner) return fail(dev, L"hid_read_timeout/GetOverlappedResult", ENODEV);
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, dev->blocking ? -1 : 0);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    dev->blocking = !nonblock;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    if (!data || !length) return fail_text(dev, L"Zero buffer/length");
    if (dev->collection.feature == 0) return fail(dev, L"HidD_SetFeature", EINVAL);
    // Padded with zeros to the collection's feature report, or cut to it.
    std::vector<uint8_t> report(size_t{dev->collection.feature} + 1, 0);
    std::memcpy(report.data(), data, std::min(length, report.size()));
    const int n = exchange(dev, L"HidD_SetFeature", nullptr,
                           [&](emu::AdapterModel& m) { return m.feature_set(report.data(), report.size()); });
    // The caller's length, whatever was sent; a short count stands for a
    // report the adapter did not take in full (a fault of the model).
    return n == static_cast<int>(report.size()) ? static_cast<int>(length) : n;
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    if (!data || !length) return fail_text(dev, L"Zero buffer/length");
    // Refused before it reaches the adapter: a buffer shorter than the
    // feature report (or a collection without one).
    if (dev->collection.feature == 0 || length < size_t{dev->collection.feature} + 1)
        return fail(dev, L"Get Input/Feature Report DeviceIoControl", EINVAL);
    std::vector<uint8_t> reply;
    const int n = exchange(dev, L"Get Input/Feature Report DeviceIoControl", &reply,
                           [&](emu::AdapterModel& m) { return m.feature_get(length); });
    if (n >= 0) std::memcpy(data, reply.data(), std::min(reply.size(), length));
    return n;
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char* data, size_t length) {
    if (!data || !length) return fail_text(dev, L"Zero buffer/length");
    Plug& p = *dev->plug;
    std::lock_guard lock(p.mutex);
    // The adapter has no input report to give.
    return fail(dev, L"Get Input/Feature Report DeviceIoControl", p.owner ? ENOTTY : ENODEV);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_out(dev, dev->info->manufacturer_string, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_out(dev, dev->info->product_string, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return copy_out(dev, dev->info->serial_number, string, maxlen);
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) { return dev->info; }

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen) {
    if (!string || !maxlen) return fail_text(dev, L"Zero buffer/length");
    Plug& p = *dev->plug;
    std::lock_guard lock(p.mutex);
    // The device's string descriptors: 1 manufacturer, 2 product, 3 serial.
    if (!p.owner) return fail(dev, L"HidD_GetIndexedString", ENODEV);
    const wchar_t* text = string_index == 1   ? dev->info->manufacturer_string
                          : string_index == 2 ? dev->info->product_string
                          : string_index == 3 ? dev->info->serial_number
                                              : nullptr;
    if (!text) return fail(dev, L"HidD_GetIndexedString", EINVAL);
    return copy_out(dev, text, string, maxlen);
}

// hidapi 0.14's: the descriptor of the open collection (on Windows, made
// from what the system keeps of it).
int HID_API_EXPORT_CALL hid_get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size) {
    if (!buf || !buf_size) return fail_text(dev, L"Zero buffer/length");
    const std::vector<uint8_t> desc = emu::report_descriptor({dev->collection});
    const size_t n = std::min(desc.size(), buf_size);
    std::memcpy(buf, desc.data(), n);
    return static_cast<int>(n);
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    const wchar_t* text = dev ? dev->error.load() : global_error.load();
    return text ? text : L"Success";
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
    static const hid_api_version version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
