// EmulatedAdapter as a hidraw node of the umockdev testbed: the sysfs
// devices, the node's ioctl socket and its handler. The plug, the reboot's
// absence and the ports are those of every attachment
// (emulated_adapter_common.cpp).
#include "emulator/emulated_adapter_impl.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <umockdev.h>

#include "emulator/report_descriptor.h"
#include "emulator/wire.h"

namespace emu {

namespace {

// The testbed is process-wide: umockdev points the whole process (and its
// preload) at one directory. It is made with the first adapter and kept to the
// end of the process: an fd that outlives its adapter must still find the
// handler (and get ENODEV), whereas without the testbed it would block for good.
//
// Every umockdev and GLib call of the emulator (the testbed, its devices, the
// ioctl handlers) is made on one thread of the bus's own, which owns the
// testbed from its creation to the end of the process. Adapters and their
// timers hand their requests over with a mutex and a condition variable, a
// hand-over ThreadSanitizer sees; GLib's own locks it cannot see. So umockdev's
// worker thread, which serves the device nodes, only ever shares GLib objects
// with this one thread.
class Bus {
public:
    Bus() : thread_([this] { serve(); }) {
        run([this] {
            testbed_ = umockdev_testbed_new();
            gchar* root = umockdev_testbed_get_root_dir(testbed_);
            std::lock_guard lock(mutex);
            dir = root;
            g_free(root);
        });
    }
    ~Bus() {
        run([this] { g_object_unref(testbed_); });  // removes the directory
        {
            std::lock_guard lock(queue_mutex_);
            stop_ = true;
        }
        queue_cv_.notify_all();
        thread_.join();
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Runs JOB on the bus thread, with the testbed, and returns once it is done.
    void run(const std::function<void(UMockdevTestbed*)>& job) {
        Request request{job};
        std::unique_lock lock(queue_mutex_);
        queue_.push_back(&request);
        queue_cv_.notify_all();
        queue_cv_.wait(lock, [&] { return request.done; });
    }
    void run(const std::function<void()>& job) {
        run([&](UMockdevTestbed*) { job(); });
    }

    std::mutex mutex;  // guards the members below
    std::string dir;
    std::set<unsigned> minors;
    unsigned hid_sequence = 0;

private:
    struct Request {
        const std::function<void(UMockdevTestbed*)>& job;
        bool done = false;
    };

    void serve() {
        std::unique_lock lock(queue_mutex_);
        for (;;) {
            queue_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Request* request = queue_.front();
            queue_.pop_front();
            lock.unlock();
            request->job(testbed_);
            lock.lock();
            request->done = true;
            queue_cv_.notify_all();
        }
    }

    UMockdevTestbed* testbed_ = nullptr;  // the bus thread's alone
    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<Request*> queue_;
    bool stop_ = false;
    std::thread thread_;
};

Bus& bus() {
    static Bus b;
    return b;
}

unsigned ioc_nr(unsigned long request) { return _IOC_NR(request); }
unsigned ioc_type(unsigned long request) { return _IOC_TYPE(request); }
size_t ioc_size(unsigned long request) { return _IOC_SIZE(request); }

}  // namespace

// One attachment of the device node: fds opened through it keep talking to
// it after an unplug, and get ENODEV from then on, as from a real hidraw node.
struct Session;

struct Attachment {
    // One hidraw node per HID interface, the first interface's first.
    struct Node {
        Session* session = nullptr;
        std::string devnode;
        unsigned minor = 0;
    };
    std::vector<Node> nodes;
    std::vector<std::string> syspaths;  // parents first
};

void AttachmentDeleter::operator()(Attachment* attachment) const { delete attachment; }

// The handler object, and with it the callbacks' data, outlives the adapter
// for as long as a stale fd holds it, and GLib frees it on whichever thread
// drops the last reference. So the callbacks' data is never freed: a Session
// is a few bytes per plug, kept in a process-wide list, and its mutex orders
// every use of the adapter against the unplug that cuts it off.
struct Session {
    std::mutex mutex;
    EmulatedAdapter::Impl* owner = nullptr;  // null once unplugged
    AdapterModel* model = nullptr;
    std::vector<uint8_t> descriptor;         // the node's report descriptor
};

namespace {

// One socket per node name (/dev/hidrawN), attached to the testbed the first
// time the name is plugged in and never taken down: umockdev's preload
// aborts a program whose open is still connecting when the socket goes
// (errno 104), as an open meeting an unplug would. Each open is bound, as it
// connects, to the adapter plugged in at the name then; with none there it
// gets ENODEV, as a stale fd does from a kernel.
struct NodeSocket {
    UMockdevIoctlBase* handler = nullptr;
    Session* current = nullptr;                      // the adapter at the name now
    std::map<UMockdevIoctlClient*, Session*> opens;  // each open, with the adapter it reached
};

// Never destroyed, not even at exit: umockdev's thread may still serve a
// stale fd while the process's statics go. The mutex guards the sockets'
// bindings too.
struct Sessions {
    std::mutex mutex;
    std::deque<std::unique_ptr<Session>> list;
    std::map<std::string, std::unique_ptr<NodeSocket>> sockets;
    Session gone;  // what an open with no adapter behind it reaches: owner null
};
Sessions& sessions() {
    static auto* registry = new Sessions;
    return *registry;
}

Session* new_session(EmulatedAdapter::Impl* owner, AdapterModel* model, const std::vector<uint8_t>& descriptor) {
    Sessions& r = sessions();
    std::lock_guard lock(r.mutex);
    r.list.push_back(std::make_unique<Session>());
    r.list.back()->owner = owner;
    r.list.back()->model = model;
    r.list.back()->descriptor = descriptor;
    return r.list.back().get();
}

// The callbacks run on umockdev's thread, which learns of its socket through
// GLib, out of ThreadSanitizer's sight. Taking the registry's lock, which the
// session was made and bound under, orders the making before the use.
Session& session_of(gpointer data, UMockdevIoctlClient* client) {
    Sessions& r = sessions();
    std::lock_guard lock(r.mutex);
    const NodeSocket& socket = *static_cast<NodeSocket*>(data);
    const auto open = socket.opens.find(client);
    return open == socket.opens.end() ? r.gone : *open->second;
}

void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    Sessions& r = sessions();
    std::lock_guard lock(r.mutex);
    NodeSocket& socket = *static_cast<NodeSocket*>(data);
    socket.opens[client] = socket.current ? socket.current : &r.gone;
}

void on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    std::lock_guard lock(sessions().mutex);
    static_cast<NodeSocket*>(data)->opens.erase(client);
}

void complete(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
}

// The adapter leaves the bus right away (the caller holds s.mutex and cuts
// the session off); the node vanishes from the timer thread.
void act_on(Session& s, const Exchange& ex) {
    if (!ex.reboot && !ex.remove) return;
    EmulatedAdapter::Impl* owner = s.owner;
    s.owner = nullptr;
    owner->leave(ex.reboot);
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);

// Binds the node name to session (null: no adapter there), attaching its
// socket the first time. On the bus thread.
void bind_socket(UMockdevTestbed* testbed, const std::string& devnode, Session* session) {
    Sessions& r = sessions();
    NodeSocket* socket;
    bool fresh = false;
    {
        std::lock_guard lock(r.mutex);
        std::unique_ptr<NodeSocket>& slot = r.sockets[devnode];
        fresh = !slot;
        if (fresh) slot = std::make_unique<NodeSocket>();
        socket = slot.get();
        socket->current = session;
    }
    if (!fresh) return;
    socket->handler = umockdev_ioctl_base_new();
    g_signal_connect(socket->handler, "client-connected", G_CALLBACK(on_connected), socket);
    g_signal_connect(socket->handler, "client-vanished", G_CALLBACK(on_vanished), socket);
    g_signal_connect(socket->handler, "handle-ioctl", G_CALLBACK(on_ioctl), socket);
    g_signal_connect(socket->handler, "handle-write", G_CALLBACK(on_write), socket);
    g_signal_connect(socket->handler, "handle-read", G_CALLBACK(on_read), socket);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, devnode.c_str(), socket->handler, &error)) {
        std::fprintf(stderr, "emulator: cannot attach %s: %s\n", devnode.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        std::abort();
    }
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    Session& s = session_of(data, client);
    std::lock_guard lock(s.mutex);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (!s.owner) {
        complete(client, -1, ENODEV);
        return TRUE;
    }
    if (ioc_type(request) != 'H') {
        complete(client, -1, ENOTTY);
        return TRUE;
    }
    GError* error = nullptr;
    const size_t size = ioc_size(request);
    UMockdevIoctlData* buf = size ? umockdev_ioctl_data_resolve(arg, 0, size, &error) : nullptr;
    if (error) {
        g_error_free(error);
        complete(client, -1, EFAULT);
        return TRUE;
    }
    if (!buf) {
        complete(client, -1, size ? EFAULT : ENOTTY);
        return TRUE;
    }
    long result = -1;
    int err = ENOTTY;
    if (request == HIDIOCGRDESCSIZE) {
        // hid_open_path's only question: the open as the adapter sees it.
        if (const int refused = s.model->open(); refused == 0) {
            int n = static_cast<int>(s.descriptor.size());
            std::memcpy(buf->data, &n, sizeof n);
            result = 0;
        } else {
            err = refused;
        }
    } else if (request == HIDIOCGRDESC) {
        auto* desc = reinterpret_cast<hidraw_report_descriptor*>(buf->data);
        if (desc->size > HID_MAX_DESCRIPTOR_SIZE) {
            err = EINVAL;
        } else {
            uint32_t n = std::min<uint32_t>(desc->size, static_cast<uint32_t>(s.descriptor.size()));
            std::memcpy(desc->value, s.descriptor.data(), n);
            result = 0;
        }
    } else if (ioc_nr(request) == ioc_nr(HIDIOCSFEATURE(0)) && request == HIDIOCSFEATURE(size)) {
        Exchange ex = s.model->feature_set(buf->data, size);
        s.model->after_exchange();
        s.owner->pace();
        result = ex.result;
        err = ex.error;
        act_on(s, ex);
    } else if (ioc_nr(request) == ioc_nr(HIDIOCGFEATURE(0)) && request == HIDIOCGFEATURE(size)) {
        Exchange ex = s.model->feature_get(size);
        s.model->after_exchange();
        s.owner->pace();
        if (ex.result >= 0) std::memcpy(buf->data, ex.reply.data(), std::min(ex.reply.size(), size));
        result = ex.result;
        err = ex.error;
        act_on(s, ex);
    }
    umockdev_ioctl_data_unref(buf);
    complete(client, result, err);
    return TRUE;
}

gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    Session& s = session_of(data, client);
    std::lock_guard lock(s.mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (!s.owner) {
        complete(client, -1, ENODEV);
        return TRUE;
    }
    Exchange ex = s.model->output_report(arg->data, static_cast<size_t>(arg->data_len));
    // A slow adapter: the write blocks until it takes the report.
    if (ex.accept_after.count() > 0) std::this_thread::sleep_for(ex.accept_after);
    s.model->after_exchange();
    s.owner->pace();
    complete(client, ex.result, ex.error);
    act_on(s, ex);
    return TRUE;
}

gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    Session& s = session_of(data, client);
    std::lock_guard lock(s.mutex);
    // The adapter sends no input reports.
    complete(client, -1, s.owner ? EAGAIN : ENODEV);
    return TRUE;
}

}  // namespace

void open_bus() { bus(); }

AttachmentPtr attach(EmulatedAdapter::Impl& adapter, std::string& path) {
    const AdapterOptions& options = adapter.options;
    const std::shared_ptr<AdapterModel>& model = adapter.model;
    const unsigned port = adapter.port;
    AttachmentPtr attachment(new Attachment);
    using Node = Attachment::Node;
    std::vector<Node>& nodes = attachment->nodes;
    std::vector<std::string>& syspaths = attachment->syspaths;
    Bus& b = bus();
    const unsigned interfaces = options.listing == Listing::TwoInterfaces ? 2 : 1;
    const std::vector<uint8_t> descriptor =
        report_descriptor(collections_of(model->reports(), options.listing == Listing::TwoUsages));

    nodes.assign(interfaces, Node{});
    std::vector<unsigned> hid_seqs;
    {
        std::lock_guard lock(b.mutex);
        for (Node& node : nodes) {
            node.minor = 0;
            while (b.minors.count(node.minor)) ++node.minor;
            b.minors.insert(node.minor);
            hid_seqs.push_back(++b.hid_sequence);
        }
    }
    char ids[64];
    std::snprintf(ids, sizeof ids, "%04x", wire::kVendorId);
    const std::string vid = ids;
    std::snprintf(ids, sizeof ids, "%04x", wire::kProductId);
    const std::string pid = ids;
    std::snprintf(ids, sizeof ids, "%04x", options.bcd_device);
    const std::string bcd = ids;
    std::snprintf(ids, sizeof ids, "0003:%08X:%08X", wire::kVendorId, wire::kProductId);
    const std::string hid_id = ids;

    // The USB device's name is its port path, unless the adapter is to be
    // one the system cannot place.
    const std::string usb_name = (options.placed ? "1-" : "unplaced") + std::to_string(port);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + usb_name;
    std::vector<std::string> records = {
        "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
        "A: idVendor=" + vid + "\nA: idProduct=" + pid + "\nA: bcdDevice=" + bcd +
        "\nA: manufacturer=" + options.manufacturer + "\nA: product=" + options.product +
        "\nA: serial=" + options.serial + "\nA: busnum=1\nA: devnum=" + std::to_string(port + 1) +
        "\nA: speed=12\n",
    };
    std::vector<std::string> hid_paths;
    for (unsigned i = 0; i < interfaces; ++i) {
        Node& node = nodes[i];
        const std::string iface = usb + "/" + usb_name + ":1." + std::to_string(i);
        char name[64];
        std::snprintf(name, sizeof name, "/0003:%04X:%04X.%04X", wire::kVendorId, wire::kProductId, hid_seqs[i]);
        const std::string hid = iface + name;
        const std::string raw = hid + "/hidraw/hidraw" + std::to_string(node.minor);
        node.devnode = "/dev/hidraw" + std::to_string(node.minor);
        hid_paths.push_back("/sys" + hid);
        records.push_back("P: " + iface +
                          "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
                          "A: bInterfaceNumber=0" + std::to_string(i) +
                          "\nA: bInterfaceClass=03\nA: bInterfaceSubClass=00\nA: bInterfaceProtocol=00\n");
        records.push_back("P: " + hid + "\nE: SUBSYSTEM=hid\nE: DRIVER=hid-generic\nE: HID_ID=" + hid_id +
                          "\nE: HID_NAME=" + options.manufacturer + " " + options.product +
                          "\nE: HID_PHYS=usb-0000:00:14.0-" + std::to_string(port) + "/input" + std::to_string(i) +
                          "\nE: HID_UNIQ=" + options.serial + "\nE: MODALIAS=hid:b0003g0001v00001FC9p00000083\n");
        // A plain file, not umockdev's default pty: re-adding a pty node aborts.
        records.push_back("P: " + raw + "\nN: hidraw" + std::to_string(node.minor) +
                          "=00\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node.devnode +
                          "\nE: MAJOR=241\nE: MINOR=" + std::to_string(node.minor) + "\nL: device=../../\n");
        node.session = new_session(&adapter, model.get(), descriptor);
    }
    path = nodes.front().devnode;
    for (const auto& rec : records) syspaths.push_back("/sys" + rec.substr(3, rec.find('\n') - 3));

    b.run([&](UMockdevTestbed* testbed) {
        // The sockets first: a program that watches /dev opens the node as
        // soon as it appears, and must find the adapter behind it.
        for (Node& node : nodes) bind_socket(testbed, node.devnode, node.session);
        for (const auto& rec : records) {
            GError* error = nullptr;
            if (!umockdev_testbed_add_from_string(testbed, rec.c_str(), &error)) {
                std::fprintf(stderr, "emulator: cannot add device: %s\n", error ? error->message : "?");
                if (error) g_error_free(error);
                std::abort();
            }
        }
        for (const std::string& hid : hid_paths)
            umockdev_testbed_set_attribute_binary(testbed, hid.c_str(), "report_descriptor",
                                                  const_cast<guint8*>(descriptor.data()),
                                                  descriptor.size());
    });
    return attachment;
}

void detach(Attachment& attachment) {
    using Node = Attachment::Node;
    std::vector<Node>& nodes = attachment.nodes;
    const std::vector<std::string>& syspaths = attachment.syspaths;
    Bus& b = bus();
    for (Node& node : nodes) {
        std::lock_guard lock(node.session->mutex);
        node.session->owner = nullptr;
    }
    b.run([&](UMockdevTestbed* testbed) {
        // The devices go, so that the system lists the adapter no more, then
        // their nodes, as udev removes them: a program that watches /dev
        // (Wine's HID bus without udevd) sees them go, and umockdev's removal
        // leaves a node it has no number for. Opens made before answer ENODEV
        // (their session is cut off), and so does one that connects now
        // (nothing is bound to the name).
        for (auto it = syspaths.rbegin(); it != syspaths.rend(); ++it)
            umockdev_testbed_remove_device(testbed, it->c_str());
        gchar* root = umockdev_testbed_get_root_dir(testbed);
        for (Node& node : nodes) std::remove((std::string(root) + node.devnode).c_str());
        g_free(root);
        for (Node& node : nodes) bind_socket(testbed, node.devnode, nullptr);
    });
    std::lock_guard lock(b.mutex);
    for (const Node& node : nodes) b.minors.erase(node.minor);
}

std::string EmulatedAdapter::umockdev_dir() {
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    return b.dir;
}

}  // namespace emu
