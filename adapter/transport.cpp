#include "adapter/transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/log.h>

#include "adapter/globals.h"
#include "adapter/msg_log.h"
#include "adapter/report_lengths.h"

int g_get_feature_report_max_retryTime = 0;
int g_send_feature_report_max_retryTime = 0;

using namespace transport;

namespace {

constexpr long kErrorStyle = wxOK | wxICON_ERROR;

// hidapi's hidraw backend returns the bytes the kernel read, which for a
// device without numbered reports include the report-id byte. Everything
// above the transport speaks in payload bytes, so the one conversion is here.
int payload_count(int hid_result) {
    return hid_result < 0 ? -1 : hid_result - 1;
}

thread_local TransportFailure last_failure;

// The HID library's reason for the failure just seen, kept for the job.
const wchar_t* error_text(hid_device* dev) {
    const wchar_t* e = hid_error(dev);
    last_failure.failed = true;
    last_failure.text = e ? e : L"";
    return last_failure.text.c_str();
}

// The lengths of each handle's reports, as its opener found them (or, for
// a handle opened elsewhere, as asked of the system at its first exchange).
// A handle's address may come again for another device: an opener's word
// replaces what was kept.
std::mutex lengths_mutex;
std::map<hid_device*, std::pair<std::string, sa_report_lengths_t>> lengths_of_handle;

// The lengths the system sizes dev's reports by, where it does (Windows);
// unknown elsewhere.
sa_report_lengths_t sized_by_system(hid_device* dev) {
    if (!sa_system_sizes_reports()) return {};
    const hid_device_info* info = hid_get_device_info(dev);
    if (!info || !info->path) return {};
    std::lock_guard lock(lengths_mutex);
    auto& entry = lengths_of_handle[dev];
    if (entry.first != info->path || !entry.second.known) entry = {info->path, sa_report_lengths(info->path, dev)};
    return entry.second;
}

// Shields alive on this thread (see TransportStopShield).
thread_local int stop_shields = 0;

bool stop_requested() {
    return thread_stop && stop_shields == 0;
}

void note_retries(int failures, int& max_seen, const char* counter_name, const char* caption) {
    if (failures <= max_seen) return;
    max_seen = failures;
    my_wxLogMessage(wxString::Format("%s = %d", counter_name, failures), caption, wxLOG_Info);
}

}  // namespace

void sa_transport_opened(hid_device* dev, const char* path, const sa_report_lengths_t& lengths) {
    if (!dev || !path) return;
    std::lock_guard lock(lengths_mutex);
    lengths_of_handle[dev] = {path, lengths};
}

const TransportFailure& my_hid_last_failure() {
    return last_failure;
}

void my_hid_clear_failure() {
    last_failure = TransportFailure{};
}

TransportStopShield::TransportStopShield() {
    ++stop_shields;
}

TransportStopShield::~TransportStopShield() {
    --stop_shields;
}

bool TransportStopShield::Held() {
    return stop_shields > 0;
}

int my_hid_get_feature_report(hid_device* dev, unsigned char* data, unsigned len) {
    // len 0 would expect a payload count of -1, which an error result would match.
    if (!dev || !data || len == 0 || len > kMaxGetLen) return -1;

    unsigned request = len < kMinGetRequest ? kMinGetRequest : len;
    // Windows refuses a get whose buffer is shorter than the feature report
    // it declares, before the device sees it; a longer one carries whatever
    // the device sends, and the count says how much that was.
    if (const sa_report_lengths_t sized = sized_by_system(dev); sized.known)
        request = std::max(request, sized.feature + 1);
    std::vector<unsigned char> work(std::max<std::size_t>(request, kMaxGetLen), 0);
    std::memcpy(work.data(), data, len);
    const int expected = static_cast<int>(len) - 1;

    for (unsigned tries = 0; tries < kGetTries; ++tries) {
        if (stop_requested()) return -1;
        if (payload_count(hid_get_feature_report(dev, work.data(), request)) == expected) {
            note_retries(static_cast<int>(tries), g_get_feature_report_max_retryTime,
                         "g_get_feature_report_max_retryTime", "Get Feature Report");
            std::memcpy(data, work.data(), len);
            return expected;
        }
        SA_SLEEP(kGetRetryPauseMs);
    }
    my_wxMessageBox(wxString::Format("Could not get feature report from device. Error reported was: %ls",
                                     error_text(dev)),
                    "Error Get Report", kErrorStyle);
    return -1;
}

int my_hid_send_feature_report(hid_device* dev, const unsigned char* data, unsigned len) {
    if (!dev || !data) return -1;

    for (unsigned tries = 0; tries < kSendTries; ++tries) {
        if (stop_requested()) return -1;
        const int res = hid_send_feature_report(dev, data, len);
        if (res < 0) break;
        if (res == static_cast<int>(len)) {
            SA_SLEEP(kAfterSendPauseMs);
            note_retries(static_cast<int>(tries), g_send_feature_report_max_retryTime,
                         "g_send_feature_report_max_retryTime", "Send Feature Report");
            return static_cast<int>(len);
        }
        SA_SLEEP(kShortSendPauseMs);
        if (tries + 1 == kSendTries) SA_SLEEP(kAfterSendPauseMs);
    }
    my_wxMessageBox(wxString::Format("Could not send feature report to device. Error reported was: %ls",
                                     error_text(dev)),
                    "Error Send Report", kErrorStyle);
    return -1;
}

// A single write may take up to 10 s before it counts as failed. The kernel's
// usbhid driver abandons an output report after 5 s (interrupt and control
// transfers alike), so a blocking hidraw write always returns within that.
int my_hid_write(hid_device* dev, const unsigned char* data, unsigned len) {
    if (!dev || !data) return -1;

    // Where the system pads an output report to the length it declares, it
    // counts the padded report: that count is a complete write too.
    const sa_report_lengths_t sized = sized_by_system(dev);
    const unsigned padded = sized.known ? std::max(len, sized.output + 1) : len;
    for (unsigned tries = 0; tries < kWriteTries; ++tries) {
        if (stop_requested()) return -1;
        const int res = hid_write(dev, data, len);
        if (res < 0) break;
        if (res == static_cast<int>(len) || res == static_cast<int>(padded)) return 0;
        SA_SLEEP(kShortWritePauseMs);
    }
    my_wxMessageBox(wxString::Format("Could not write to HID device. Error reported was: %ls",
                                     error_text(dev)),
                    "Error HID Write", kErrorStyle);
    return -1;
}
