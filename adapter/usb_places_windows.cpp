// The device manager knows each HID interface's device node, and above it
// the USB device (its instance id, the same for every interface of the
// device) with its location path, the chain of ports from the root hub
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)"), which stays the same
// across the adapter's restarts and differs between ports.
//
// A path the device manager does not know (a HID library that lists devices
// of its own, as the test adapter's does) is placed by the device instance
// named inside the path itself, "\\?\hid#vid_1fc9&pid_0083#7&1a2b3c4d&0&0000#{...}":
// the system derives that instance from the USB device's place, so it too
// stays the same across restarts and differs between ports.
#include <windows.h>
#include <cfgmgr32.h>
// The property keys are defined here, not only declared.
#include <initguid.h>
#include <devpkey.h>

#include <algorithm>
#include <cctype>

#include "adapter/link.h"
#include "adapter/usb_places.h"

namespace {

constexpr std::size_t kMaxLocation = 200;

// Not in every SDK's headers (MinGW-w64 10 lacks it); cfgmgr32.dll has had
// it since Windows 8, so it is looked up there.
using GetInterfaceProperty = CONFIGRET(WINAPI*)(LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, PULONG, ULONG);

GetInterfaceProperty InterfaceProperty() {
    static const GetInterfaceProperty f = [] {
        const HMODULE cfgmgr = ::GetModuleHandleW(L"cfgmgr32.dll");
        return cfgmgr ? reinterpret_cast<GetInterfaceProperty>(
                            reinterpret_cast<void*>(::GetProcAddress(cfgmgr, "CM_Get_Device_Interface_PropertyW")))
                      : nullptr;
    }();
    return f;
}

std::wstring Wide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// Instance ids and location paths are ASCII; anything else is not taken.
std::string Ascii(const std::wstring& w) {
    std::string s;
    for (const wchar_t c : w) {
        if (c == L'\0') break;
        if (c < 0x20 || c > 0x7e) return {};
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// A string property of a device node, or empty.
std::wstring NodeString(DEVINST node, const DEVPROPKEY& key) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (::CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL || size == 0)
        return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (::CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<PBYTE>(value.data()), &size, 0) !=
            CR_SUCCESS ||
        (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST))
        return {};
    return value.c_str();  // the first string of a list
}

// From the device manager: the USB device above the HID interface at path.
bool FromDeviceManager(const std::string& path, sa_usb_place_t& place) {
    const GetInterfaceProperty property = InterfaceProperty();
    if (!property) return false;
    const std::wstring wpath = Wide(path);
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (property(wpath.c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
        size == 0)
        return false;
    std::wstring instance(size / sizeof(wchar_t) + 1, L'\0');
    if (property(wpath.c_str(), &DEVPKEY_Device_InstanceId, &type, reinterpret_cast<PBYTE>(instance.data()), &size,
                 0) != CR_SUCCESS)
        return false;
    DEVINST node = 0;
    if (::CM_Locate_DevNodeW(&node, instance.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return false;
    // Up from the HID node: the first USB node that is not one interface of
    // a composite device is the device itself.
    for (int depth = 0; depth < 8; ++depth) {
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return false;
        node = parent;
        const std::string id = Ascii(NodeString(node, DEVPKEY_Device_InstanceId));
        if (id.rfind("USB\\", 0) != 0 || id.find("&MI_") != std::string::npos) continue;
        place.usb_device = id;
        const std::string where = Ascii(NodeString(node, DEVPKEY_Device_LocationPaths));
        place.location = sa_hid_is_port_path(where) ? where : "";
        return true;
    }
    return false;
}

// From the path alone: "HID#VID_1FC9&PID_0083#7&1A2B3C4D&0&0000", the
// interface number dropped for the USB device.
bool FromPath(const std::string& path, sa_usb_place_t& place) {
    constexpr const char* kPrefix = "\\\\?\\";
    if (path.rfind(kPrefix, 0) != 0) return false;
    std::string rest = path.substr(4);
    const std::size_t klass = rest.rfind("#{");
    if (klass == std::string::npos) return false;
    rest.resize(klass);
    std::string id;
    for (const char c : rest) id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (id.rfind("HID#", 0) != 0 || !sa_hid_is_port_path(id)) return false;
    // Each top-level collection has a path of its own, "...&COL02#7&1A2B3C4D&0&0001": the
    // collection and the instance's last part, which counts the collections, are dropped.
    if (const std::size_t col = id.find("&COL"); col != std::string::npos && col < id.find('#', 4)) {
        id.erase(col, 6);
        if (const std::size_t last = id.rfind('&'); last != std::string::npos && last > id.find('#', 4)) id.resize(last);
    }
    std::string device = id;
    if (const std::size_t mi = device.find("&MI_"); mi != std::string::npos) device.erase(mi, 6);
    place.usb_device = device;
    place.location = id;
    return true;
}

}  // namespace

std::map<std::string, sa_usb_place_t> sa_usb_places(const std::vector<std::string>& paths) {
    std::map<std::string, sa_usb_place_t> place_of;
    for (const std::string& p : paths) {
        sa_usb_place_t place;
        if (FromDeviceManager(p, place) || FromPath(p, place)) place_of[p] = place;
    }
    return place_of;
}

// Location paths and instance ids: letters, digits and ( ) # & _ . -, which
// make one file name once they are known to hold nothing else.
bool sa_hid_is_port_path(const std::string& name) {
    if (name.empty() || name.size() > kMaxLocation || name.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' ||
                        c == ')' || c == '#' || c == '&' || c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

const char* sa_usb_location_example() { return "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)"; }
