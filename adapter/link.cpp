#include "adapter/link.h"

#include <cerrno>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/string.h>

#include "adapter/commands.h"
#include "adapter/globals.h"
#include "adapter/msg_log.h"
#include "adapter/report_lengths.h"
#include "adapter/retry.h"
#include "adapter/transport.h"
#include "adapter/usb_places.h"

int retryTimes_max = 0;

using namespace link_timing;

namespace {

sa_open_failure_t open_failure;
// Where the handle the last reconnect opened is plugged, its reports, and
// the USB serial number string listed for it.
std::string opened_location;
sa_report_lengths_t opened_reports;
std::wstring opened_usb_serial;
// What the adapter answered the last safe reconnect's configuration request with.
HIDSA_SYS_CONFIG reopened_config{};

std::wstring usb_serial_of(const hid_device_info* info) {
    return info && info->serial_number ? std::wstring(info->serial_number) : std::wstring();
}

// Opens path the way every reconnect does, and keeps the reason when it fails.
hid_device* open_adapter(const char* path) {
    errno = 0;
    hid_device* dev = hid_open_path(path);
    if (!dev) {
        // errno first: anything called after may change it.
        open_failure.error = errno;
        // hidapi 0.13 keeps a reason only when the node itself would not
        // open; when the node opened but refused the descriptor question it
        // says "Success", which is no reason at all.
        const wchar_t* text = hid_error(nullptr);
        open_failure.text = text && std::wcscmp(text, L"Success") != 0 ? text : L"";
        return nullptr;
    }
    open_failure = {};
    // Only affects input-report reads, which the tool never makes.
    hid_set_nonblocking(dev, 1);
    opened_reports = sa_report_lengths(path, dev);
    sa_transport_opened(dev, path, opened_reports);
    return dev;
}

// The adapter needs its settling time after a reopen before the first command.
bool answers_after_settle(hid_device* dev) {
    SA_SLEEP(kSettleMs);
    HIDSA_SYS_CONFIG probe = {};
    // A null handle makes the request fail quietly: a failed attempt.
    if (sa_get_config(dev, &probe) < 0) return false;
    reopened_config = probe;
    return true;
}

// One listed adapter: the listing of it that carries its commands.
struct Listed {
    const hid_device_info* info;
    std::string location;
};

// The lengths of a listed node's reports: the system's, or, where it cannot
// tell, the HID library's of the node opened for the question alone.
sa_report_lengths_t lengths_of(const char* path) {
    sa_report_lengths_t lengths = sa_report_lengths(path);
    if (lengths.known) return lengths;
    if (hid_device* probe = hid_open_path(path)) {
        lengths = sa_report_lengths(path, probe);
        hid_close(probe);
    }
    return lengths;
}

// Whether a node has the reports the adapter's commands go by.
bool takes_commands(const sa_report_lengths_t& lengths) {
    return !lengths.known || (lengths.feature > 0 && lengths.output > 0);
}

// One listing per adapter. Windows lists each top-level collection of a
// device with a path of its own, and an adapter may have input-only ones
// beside the one with its feature and output reports: that one is the
// adapter's, wherever it comes in the listing; among several listings that
// all have them (or when none has), the first. A node the system cannot
// place counts by its path alone, at no location.
std::vector<Listed> one_per_adapter(const hid_device_info* devs) {
    std::vector<std::string> paths;
    for (const hid_device_info* d = devs; d; d = d->next)
        if (d->path) paths.emplace_back(d->path);
    const std::map<std::string, sa_usb_place_t> place_of = sa_usb_places(paths);
    std::vector<std::string> order;
    std::map<std::string, std::vector<Listed>> of_device;
    for (const hid_device_info* d = devs; d; d = d->next) {
        if (!d->path) continue;
        const auto place = place_of.find(d->path);
        const bool placed = place != place_of.end();
        const std::string key = placed ? "usb:" + place->second.usb_device : std::string("path:") + d->path;
        auto& listings = of_device[key];
        if (listings.empty()) order.push_back(key);
        listings.push_back({d, placed ? place->second.location : std::string()});
    }
    std::vector<Listed> adapters;
    for (const std::string& key : order) {
        const std::vector<Listed>& listings = of_device[key];
        const Listed* chosen = &listings.front();
        // Only a device listed more than once needs its lengths here.
        for (std::size_t i = 0; listings.size() > 1 && i < listings.size(); ++i) {
            if (i > 0 && std::string(listings[i].info->path) == listings[i - 1].info->path) continue;
            if (takes_commands(lengths_of(listings[i].info->path))) {
                chosen = &listings[i];
                break;
            }
        }
        adapters.push_back(*chosen);
    }
    return adapters;
}

// Where the adapter behind an opened path is plugged; empty when not known.
std::string location_of(const char* path) {
    if (!path) return {};
    const std::map<std::string, sa_usb_place_t> place_of = sa_usb_places({path});
    const auto place = place_of.find(path);
    return place == place_of.end() ? std::string() : place->second.location;
}

bool stop_requested() { return thread_stop; }

// The enumerations of every reconnect: the first and its retries, each
// failed one logged and paused after, unless it was the last.
sa_retry_t enumerations() {
    sa_retry_t retry;
    retry.tries = kEnumerateRetries + 1;
    retry.pause_ms = kEnumeratePauseMs;
    retry.stop = stop_requested;
    retry.line = {"NG retry %d times", "Reconnect", wxOK | wxCENTRE};
    return retry;
}

// What a reconnect knew of the adapter it had opened.
void forget_opened() {
    opened_location.clear();
    opened_usb_serial.clear();
    opened_reports = {};
}

// Every enumeration starts from nothing open: the old handle is closed, the
// old list freed.
void enumerate_afresh(hid_device_info** devs, hid_device** dev, unsigned short vid, unsigned short pid) {
    if (*dev) {
        hid_close(*dev);
        *dev = nullptr;
    }
    hid_free_enumeration(*devs);
    *devs = hid_enumerate(vid, pid);
}

// What one enumeration of reconnect_wanted came to.
enum class Wanted {
    Found,       // the adapter, answering and passing the check: *dev
    Unanswered,  // listed where it was and opened, but it did not answer: one failed attempt
    NotListed,   // nothing at its place in any enumeration, or a stop request
    Several,     // more than one passes: the one to write cannot be known
};

// sa_hid_reconnect for one particular adapter: the enumerations and pauses
// are the same, but only adapters plugged in where it was are candidates,
// and an enumeration counts only when it lists one. A candidate that does
// not answer may still be it: the attempt fails and the caller tries again,
// however the other candidates fare, so that it is never settled by them.
// Candidates found to be another adapter are not tried again within this
// call. Two that both pass (possible only where the system cannot tell
// places apart) leave nothing open.
Wanted reconnect_wanted(hid_device_info** devs, hid_device** dev, unsigned short vid, unsigned short pid,
                        const sa_adapter_check_t& is_wanted, const std::string& location,
                        const std::optional<std::wstring>& usb_serial, std::set<std::string>& others) {
    Wanted wanted = Wanted::NotListed;
    sa_retry(enumerations(), [&](int) {
        enumerate_afresh(devs, dev, vid, pid);
        std::vector<hid_device*> matches;
        std::wstring matched_usb_serial;
        // A candidate that would not open is listed but not yet (or no
        // longer) usable: the enumeration is tried again after its pause,
        // as an empty one, and settles nothing. One that opened but did not
        // answer has had its settling pause: the attempt fails.
        bool unanswered = false, unopened = false;
        for (const Listed& l : one_per_adapter(*devs)) {
            if (thread_stop) break;
            if (l.location != location || others.count(l.info->path)) continue;
            // A serial number the system lists tells two adapters apart at
            // the same place, or where the system cannot place them.
            if (usb_serial && usb_serial_of(l.info) != *usb_serial) continue;
            hid_device* candidate = open_adapter(l.info->path);
            if (!candidate) {
                unopened = true;
                continue;
            }
            const int verdict = answers_after_settle(candidate) ? is_wanted(candidate) : -1;
            if (verdict == 1) {
                matches.push_back(candidate);
                matched_usb_serial = usb_serial_of(l.info);
                continue;
            }
            hid_close(candidate);
            if (verdict == 0)
                others.insert(l.info->path);
            else
                unanswered = true;
        }
        if (matches.size() == 1 && !unanswered && !unopened && !thread_stop) {
            *dev = matches.front();
            opened_location = location;
            opened_usb_serial = matched_usb_serial;
            wanted = Wanted::Found;
            return sa_try_t::Done;
        }
        for (hid_device* m : matches) hid_close(m);
        if (thread_stop) return sa_try_t::GiveUp;
        if (matches.size() > 1) {
            my_wxMessageBox(wxString::Format("%d adapters carry the record of the one searched", int(matches.size())),
                            "Reconnect", wxICON_ERROR);
            wanted = Wanted::Several;
            return sa_try_t::GiveUp;
        }
        if (unanswered || !matches.empty()) {
            wanted = Wanted::Unanswered;
            return sa_try_t::GiveUp;
        }
        return sa_try_t::Again;
    });
    return wanted;
}

}  // namespace

const sa_open_failure_t& sa_hid_open_failure() { return open_failure; }

int sa_hid_count(unsigned short vid, unsigned short pid) {
    return static_cast<int>(sa_hid_locations(vid, pid).size());
}

std::vector<std::string> sa_hid_locations(unsigned short vid, unsigned short pid) {
    std::vector<std::string> locations;
    for (const sa_hid_listed_t& l : sa_hid_list(vid, pid)) locations.push_back(l.location);
    return locations;
}

std::vector<sa_hid_listed_t> sa_hid_list(unsigned short vid, unsigned short pid) {
    hid_device_info* devs = hid_enumerate(vid, pid);
    std::vector<sa_hid_listed_t> listed;
    for (const Listed& l : one_per_adapter(devs)) listed.push_back({l.location, l.info->path});
    hid_free_enumeration(devs);
    return listed;
}

const std::string& sa_hid_location() { return opened_location; }

const std::wstring& sa_hid_usb_serial() { return opened_usb_serial; }

const HIDSA_SYS_CONFIG& sa_hid_reopened_config() { return reopened_config; }

const sa_report_lengths_t& sa_hid_reports() { return opened_reports; }

int sa_hid_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                     unsigned short pid) {
    const sa_retry_result_t listed = sa_retry(enumerations(), [&](int) {
        forget_opened();
        enumerate_afresh(devs, dev, vid, pid);
        const std::vector<Listed> adapters = one_per_adapter(*devs);
        if (adapters.empty()) return sa_try_t::Again;
        // The first adapter listed, by the listing of it that takes commands.
        *dev = open_adapter(adapters.front().info->path);
        if (*dev) {
            opened_location = location_of(adapters.front().info->path);
            opened_usb_serial = usb_serial_of(adapters.front().info);
        }
        return sa_try_t::Done;
    });
    return listed.end == sa_retry_end_t::Done ? 0 : -1;
}

int sa_hid_reconnect_at(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, const std::string& location, const std::string& path) {
    const sa_retry_result_t listed = sa_retry(enumerations(), [&](int) {
        forget_opened();
        enumerate_afresh(devs, dev, vid, pid);
        for (const Listed& l : one_per_adapter(*devs)) {
            if (l.location != location || (!path.empty() && path != l.info->path)) continue;
            *dev = open_adapter(l.info->path);
            if (*dev) {
                opened_location = location;
                opened_usb_serial = usb_serial_of(l.info);
            }
            return sa_try_t::Done;
        }
        return sa_try_t::Again;
    });
    return listed.end == sa_retry_end_t::Done ? 0 : -1;
}

int sa_hid_safe_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                          unsigned short pid, const sa_adapter_check_t& is_wanted, const std::string& location,
                          const std::optional<std::wstring>& usb_serial) {
    std::set<std::string> others;
    sa_retry_t attempts;
    attempts.tries = kSafeReconnectRetries + 1;
    attempts.stop = stop_requested;
    // The next attempt follows at once: the pauses are the enumerations'.
    attempts.line = {"NG, Retry again %d", "sa_hid_safe_reconnect", wxICON_ERROR};
    attempts.on_retry = [](int attempt) {
        if (attempt <= retryTimes_max) return;
        retryTimes_max = attempt;
        my_wxMessageBox(wxString::Format("Max Retry times %d", retryTimes_max), "sa_hid_safe_reconnect",
                        wxOK | wxCENTRE);
        my_msg_out_flush();
    };
    const sa_retry_result_t reopened = sa_retry(attempts, [&](int) {
        if (!is_wanted)
            return sa_hid_reconnect(devs, dev, vid, pid) == 0 && answers_after_settle(*dev) ? sa_try_t::Done
                                                                                              : sa_try_t::Again;
        const Wanted found = reconnect_wanted(devs, dev, vid, pid, is_wanted, location, usb_serial, others);
        // Trying again cannot tell two such adapters apart.
        if (found == Wanted::Several) return sa_try_t::GiveUp;
        return found == Wanted::Found ? sa_try_t::Done : sa_try_t::Again;
    });
    if (reopened.end != sa_retry_end_t::Done) return -1;
    my_wxMessageBox(wxString::Format("OK, sa_hid_safe_reconnect retry again %d", reopened.failed),
                    "sa_hid_safe_reconnect", wxICON_INFORMATION);
    return 0;
}

int sa_reboot_reconnect(hid_device_info** devs, hid_device** dev, unsigned short vid,
                        unsigned short pid, unsigned int guard, const sa_adapter_check_t& is_wanted,
                        const std::string& location, const std::optional<std::wstring>& usb_serial) {
    sa_reboot(*dev, guard);
    SA_SLEEP(kRebootWaitMs);
    if (sa_hid_safe_reconnect(devs, dev, vid, pid, is_wanted, location, usb_serial) == 0 || thread_stop) return 0;
    return -1;
}

int sa_hid_still_there(hid_device* dev) {
    HIDSA_SYS_CONFIG probe = {};
    return sa_get_config(dev, &probe) < 0 ? -1 : 0;
}
