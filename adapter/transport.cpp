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
#include "adapter/retry.h"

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

// Every wrapper's tries: the stop flag before each, and the pause after
// every failed one, the last included; no line for a failed try.
sa_retry_t retry_of(unsigned tries, unsigned pause_ms) {
    sa_retry_t retry;
    retry.tries = static_cast<int>(tries);
    retry.pause_ms = pause_ms;
    retry.pause_after_last = true;
    retry.stop = stop_requested;
    return retry;
}

// A send or write that fails is not tried again; a short one is.
sa_try_t by_count(int res, bool complete) {
    if (res < 0) return sa_try_t::GiveUp;
    return complete ? sa_try_t::Done : sa_try_t::Again;
}

// The report of a wrapper whose tries are used up, in the error style.
int report_failure(hid_device* dev, const char* text, const char* caption) {
    my_wxMessageBox(wxString::Format(text, error_text(dev)), caption, kErrorStyle);
    return -1;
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

    // A reply of another length counts as no reply.
    const sa_retry_result_t got = sa_retry(retry_of(kGetTries, kGetRetryPauseMs), [&](int) {
        return payload_count(hid_get_feature_report(dev, work.data(), request)) == expected ? sa_try_t::Done
                                                                                             : sa_try_t::Again;
    });
    if (got.end == sa_retry_end_t::Stopped) return -1;
    if (got.end == sa_retry_end_t::Done) {
        note_retries(got.failed, g_get_feature_report_max_retryTime, "g_get_feature_report_max_retryTime",
                     "Get Feature Report");
        std::memcpy(data, work.data(), len);
        return expected;
    }
    return report_failure(dev, "Could not get feature report from device. Error reported was: %ls",
                          "Error Get Report");
}

int my_hid_send_feature_report(hid_device* dev, const unsigned char* data, unsigned len) {
    if (!dev || !data) return -1;

    const sa_retry_result_t sent = sa_retry(retry_of(kSendTries, kShortSendPauseMs), [&](int) {
        const int res = hid_send_feature_report(dev, data, len);
        return by_count(res, res == static_cast<int>(len));
    });
    if (sent.end == sa_retry_end_t::Stopped) return -1;
    if (sent.end == sa_retry_end_t::Done) {
        SA_SLEEP(kAfterSendPauseMs);
        note_retries(sent.failed, g_send_feature_report_max_retryTime, "g_send_feature_report_max_retryTime",
                     "Send Feature Report");
        return static_cast<int>(len);
    }
    if (sent.end == sa_retry_end_t::Exhausted) SA_SLEEP(kAfterSendPauseMs);
    return report_failure(dev, "Could not send feature report to device. Error reported was: %ls",
                          "Error Send Report");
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
    const sa_retry_result_t written = sa_retry(retry_of(kWriteTries, kShortWritePauseMs), [&](int) {
        const int res = hid_write(dev, data, len);
        return by_count(res, res == static_cast<int>(len) || res == static_cast<int>(padded));
    });
    if (written.end == sa_retry_end_t::Stopped) return -1;
    if (written.end == sa_retry_end_t::Done) return 0;
    return report_failure(dev, "Could not write to HID device. Error reported was: %ls", "Error HID Write");
}
