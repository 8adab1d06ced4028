#include "adapter/transport.h"

#include <cerrno>
#include <cstring>

#include <wx/defs.h>
#include <wx/log.h>

#include "adapter/globals.h"
#include "adapter/msg_log.h"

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

    unsigned char work[kMaxGetLen] = {};
    std::memcpy(work, data, len);
    const unsigned request = len < kMinGetRequest ? kMinGetRequest : len;
    const int expected = static_cast<int>(len) - 1;

    for (unsigned tries = 0; tries < kGetTries; ++tries) {
        if (stop_requested()) return -1;
        if (payload_count(hid_get_feature_report(dev, work, request)) == expected) {
            note_retries(static_cast<int>(tries), g_get_feature_report_max_retryTime,
                         "g_get_feature_report_max_retryTime", "Get Feature Report");
            std::memcpy(data, work, len);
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

    for (unsigned tries = 0; tries < kWriteTries; ++tries) {
        if (stop_requested()) return -1;
        const int res = hid_write(dev, data, len);
        if (res < 0) break;
        if (res == static_cast<int>(len)) return 0;
        SA_SLEEP(kShortWritePauseMs);
    }
    my_wxMessageBox(wxString::Format("Could not write to HID device. Error reported was: %ls",
                                     error_text(dev)),
                    "Error HID Write", kErrorStyle);
    return -1;
}
