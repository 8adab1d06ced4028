// Windows keeps the lengths of each top-level collection in its preparsed
// data (HidP_GetCaps), which a handle opened without access rights gives:
// such a handle neither needs the device to itself nor reaches the device.
// The lengths there count the report id byte.
//
// A HID library that lists devices of its own (a test's stand-in) may give
// paths the system does not know; then the library's report descriptor of
// the open node is parsed instead, where the library has one to give
// (hid_get_report_descriptor, hidapi 0.14 and later).
#include <windows.h>
// MinGW-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <vector>

#include "adapter/report_lengths.h"

namespace {

unsigned Payload(USHORT with_id) { return with_id > 0 ? with_id - 1u : 0u; }

std::wstring Wide(const char* utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

sa_report_lengths_t FromSystem(const char* path) {
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    sa_report_lengths_t lengths;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (::HidD_GetPreparsedData(h, &preparsed)) {
        HIDP_CAPS caps = {};
        if (::HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS)
            lengths = {true, Payload(caps.FeatureReportByteLength), Payload(caps.OutputReportByteLength),
                       Payload(caps.InputReportByteLength)};
        ::HidD_FreePreparsedData(preparsed);
    }
    ::CloseHandle(h);
    return lengths;
}

using GetDescriptor = int(HID_API_CALL*)(hid_device*, unsigned char*, size_t);

GetDescriptor LibraryDescriptor() {
    static const GetDescriptor f = [] {
        // hidapi.dll beside the program, or the program itself when the
        // library is linked in.
        for (const HMODULE m : {::GetModuleHandleW(L"hidapi.dll"), ::GetModuleHandleW(nullptr)})
            if (m)
                if (FARPROC p = ::GetProcAddress(m, "hid_get_report_descriptor"))
                    return reinterpret_cast<GetDescriptor>(reinterpret_cast<void*>(p));
        return GetDescriptor{};
    }();
    return f;
}

sa_report_lengths_t FromLibrary(hid_device* dev) {
    const GetDescriptor get = LibraryDescriptor();
    if (!dev || !get) return {};
    std::vector<unsigned char> desc(4096);
    const int n = get(dev, desc.data(), desc.size());
    if (n <= 0) return {};
    // The descriptor of the node's own collection.
    const std::vector<sa_report_lengths_t> collections = sa_parse_report_descriptor(desc.data(), std::size_t(n));
    return collections.size() == 1 ? collections.front() : sa_report_lengths_t{};
}

}  // namespace

bool sa_system_sizes_reports() { return true; }

sa_report_lengths_t sa_report_lengths(const char* path, hid_device* dev) {
    if (!path) return {};
    const sa_report_lengths_t lengths = FromSystem(path);
    return lengths.known ? lengths : FromLibrary(dev);
}
