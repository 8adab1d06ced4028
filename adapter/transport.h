// HID report transport: the only code that calls hidapi's report functions.
//
// Every buffer starts with the report id (always 0: the adapter uses no
// numbered reports), followed by the payload. Every wrapper returns -1 on
// failure and has already reported it through the full log, except for a null
// argument, an over-long get, or a stop request (thread_stop), which fail
// quietly and without touching the device.
#pragma once

#include <string>

#include <hidapi/hidapi.h>

#include "adapter/report_lengths.h"

// Largest number of failed tries that preceded a successful get/send since
// start; only ever grows, only feeds the log.
extern int g_get_feature_report_max_retryTime;
extern int g_send_feature_report_max_retryTime;

// Sends len bytes (report id first) as one feature report; returns len.
int my_hid_send_feature_report(hid_device* dev, const unsigned char* data, unsigned len);
// Reads one feature report expected to carry exactly len - 1 payload bytes
// (len 1..256, data[0] = report id on entry); at least 21 bytes are requested,
// and where the system refuses shorter buffers (Windows), at least the
// feature report's declared length. On success data[0..len) holds the report
// and the result is len - 1.
int my_hid_get_feature_report(hid_device* dev, unsigned char* data, unsigned len);
// Sends len bytes (report id first) as one output report; returns 0. Where
// the system pads it to the declared output length (Windows), the padded
// count is complete too.
int my_hid_write(hid_device* dev, const unsigned char* data, unsigned len);
// A handle just opened at path, and the lengths of its reports, by which
// the system sizes them where it does (sa_report_lengths): the wrappers use
// them for dev from now on.
void sa_transport_opened(hid_device* dev, const char* path, const sa_report_lengths_t& lengths);
// The last report on this thread that failed after its tries (not one
// refused for a null argument or a stop request), for a job that says why it
// failed: whether one failed since the last clear, and the HID library's
// error text then (empty when it gave none).
struct TransportFailure {
    bool failed = false;
    std::wstring text;
};
const TransportFailure& my_hid_last_failure();
void my_hid_clear_failure();

// Fixed pause of the worker: lasts ms milliseconds in full, whatever signals
// arrive meanwhile.
void SA_SLEEP(unsigned ms);

// While one of these lives, the wrappers called on its thread ignore
// thread_stop. An EEPROM record write takes one so that a stop request cannot
// leave the record half old, half new; the write lasts a few milliseconds.
class TransportStopShield {
public:
    TransportStopShield();
    ~TransportStopShield();
    TransportStopShield(const TransportStopShield&) = delete;
    TransportStopShield& operator=(const TransportStopShield&) = delete;
    // Whether one is alive on this thread.
    static bool Held();
};

namespace transport {

constexpr unsigned kGetTries = 100;
constexpr unsigned kGetRetryPauseMs = 10;
constexpr unsigned kMinGetRequest = 21;
constexpr unsigned kMaxGetLen = 256;
constexpr unsigned kSendTries = 50;
constexpr unsigned kShortSendPauseMs = 1;
// The adapter needs 2 ms to act on a command before the next report.
constexpr unsigned kAfterSendPauseMs = 2;
constexpr unsigned kWriteTries = 10;
constexpr unsigned kShortWritePauseMs = 5;

}  // namespace transport
