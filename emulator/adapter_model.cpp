/*
 * Emulates the adapter's end of the HID link in memory: its configuration bytes, EEPROM and flash,
 * and the rules it applies to each report. A command arriving through feature_set is checked and
 * sets pending_; the feature_get or output_report calls that follow then drain that data phase
 * block by block. Injected faults, quirks and the settle time after a command are applied on the
 * way, and the exchanges are logged in the transcript. mutex_ guards this state, and the methods
 * ending in _locked expect their caller to hold it. power_cycle plays the restart that follows a
 * reboot command, and save_state and load_state carry the memories between runs.
 */
#include "emulator/adapter_model.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "tools/fwcipher/fw_cipher.h"

namespace emu {

namespace {

// A refused control transfer or interrupt write is a stalled endpoint.
constexpr int kRefusedErrno = EPIPE;
// Injected faults report a different errno from refusals, so a test can tell a planned failure
// from a protocol mistake by the host.
constexpr int kFaultErrno = EIO;

// The first byte gets no leading space, so 0a and ff come out as "0a ff". The buffer of four holds
// a space, two digits and the terminator.
std::string hex_bytes(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

// The three values are passed to snprintf whatever the format uses; a format with fewer
// conversions ignores the rest. Each conversion must take an unsigned long (%lu, %lx), and text
// beyond 159 characters is cut.
std::string fmt(const char* f, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

namespace cfgf = wire::config;

// Points into the raw reply bytes. Two-byte fields go through wire::get_u16 and put_u16 from here,
// so the host's own byte order and alignment do not matter.
uint8_t* at(std::array<uint8_t, cfgf::kLen>& c, cfgf::Field f) { return c.data() + f.offset; }
const uint8_t* at(const std::array<uint8_t, cfgf::kLen>& c, cfgf::Field f) { return c.data() + f.offset; }

}  // namespace

const char* kind_name(TranscriptEntry::Kind kind) {
    switch (kind) {
        case TranscriptEntry::Kind::Plug: return "PLUG";
        case TranscriptEntry::Kind::Unplug: return "UNPLUG";
        case TranscriptEntry::Kind::Open: return "OPEN";
        case TranscriptEntry::Kind::FeatureSet: return "SET";
        case TranscriptEntry::Kind::FeatureGet: return "GET";
        case TranscriptEntry::Kind::Write: return "WRITE";
        case TranscriptEntry::Kind::Reboot: return "REBOOT";
        case TranscriptEntry::Kind::Note: return "NOTE";
    }
    // Reached for a value outside the enumerators; leaving out a default label lets the compiler
    // warn when a new kind has no name.
    return "?";
}

// Builds one line per entry: seconds since the model was made, kind, result, bytes in hex, then
// the remark after "#". A negative result shows as -1 with the errno text. A get also shows the
// size the host asked for, so a 21-byte answer to a 65-byte request reads "21 of 65".
std::string format_transcript(const std::vector<TranscriptEntry>& entries) {
    std::string out;
    char head[96];
    for (const auto& e : entries) {
        double secs = std::chrono::duration<double>(e.time).count();
        std::snprintf(head, sizeof head, "%12.6f %-6s", secs, kind_name(e.kind));
        out += head;
        if (e.result < 0) {
            std::snprintf(head, sizeof head, " -1 (%s)", std::strerror(e.error));
            out += head;
        } else if (e.kind == TranscriptEntry::Kind::FeatureSet || e.kind == TranscriptEntry::Kind::FeatureGet ||
                   e.kind == TranscriptEntry::Kind::Write) {
            std::snprintf(head, sizeof head, " %3ld", e.result);
            out += head;
        }
        // Printed after a failed get too, since a request that is too small is itself a reason for
        // refusal.
        if (e.kind == TranscriptEntry::Kind::FeatureGet) {
            std::snprintf(head, sizeof head, " of %zu", e.requested);
            out += head;
        }
        if (!e.bytes.empty()) out += " " + hex_bytes(e.bytes.data(), e.bytes.size());
        if (!e.text.empty()) out += "  # " + e.text;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out;
}

// epoch_ is the zero point for transcript times, the settle check and the commit deadline, which
// are all kept as durations since it.
AdapterModel::AdapterModel() : epoch_(std::chrono::steady_clock::now()) {
    wire::put_u16(at(config_, cfgf::kBootVer), 0x0204);
    *at(config_, cfgf::kCfgVer) = 1;
    // This count is also the limit command_locked puts on a flash write, so it matches the flash
    // allocated below.
    wire::put_u16(at(config_, cfgf::kFwSectorNum), kDefaultFlashSectors);
    wire::put_u16(at(config_, cfgf::kFwSectorSize), wire::flash::kSmallSectorSize);
    *at(config_, cfgf::kHwVer) = 5u << 5;
    // Memory starts as erased, every byte 0xFF. The two flash images start equal and are kept the
    // same size from here on.
    eeprom_.fill(0xFF);
    flash_received_.assign(flash_bytes_for_sectors(kDefaultFlashSectors), 0xFF);
    flash_plain_ = flash_received_;
}

// --- configuration -------------------------------------------------------

// The tests' view is filled and read field by field: the bytes on the wire
// follow the adapter's layout whatever the tool's struct says.
static_assert(sizeof HIDSA_SYS_CONFIG::reserved1 == cfgf::kReserved1.size &&
              sizeof HIDSA_SYS_CONFIG::reserved2 == cfgf::kReserved2.size);

// Copies the fields out under the lock, so the result is one consistent moment and later changes
// to the model do not show in it.
HIDSA_SYS_CONFIG AdapterModel::config() const {
    std::lock_guard lock(mutex_);
    HIDSA_SYS_CONFIG cfg{};
    cfg.bootVer = wire::get_u16(at(config_, cfgf::kBootVer));
    cfg.cfgVer = *at(config_, cfgf::kCfgVer);
    std::copy_n(at(config_, cfgf::kReserved1), cfgf::kReserved1.size, cfg.reserved1);
    cfg.fwSectorNum = wire::get_u16(at(config_, cfgf::kFwSectorNum));
    cfg.fwSectorSize = wire::get_u16(at(config_, cfgf::kFwSectorSize));
    cfg.hwVer = *at(config_, cfgf::kHwVer);
    std::copy_n(at(config_, cfgf::kReserved2), cfgf::kReserved2.size, cfg.reserved2);
    return cfg;
}
// Marks the state dirty, as the other setters of stored contents do, so that take_dirty can tell
// its caller there is something new to save.
void AdapterModel::set_config(const HIDSA_SYS_CONFIG& cfg) {
    std::lock_guard lock(mutex_);
    wire::put_u16(at(config_, cfgf::kBootVer), cfg.bootVer);
    *at(config_, cfgf::kCfgVer) = cfg.cfgVer;
    std::copy_n(cfg.reserved1, cfgf::kReserved1.size, at(config_, cfgf::kReserved1));
    wire::put_u16(at(config_, cfgf::kFwSectorNum), cfg.fwSectorNum);
    wire::put_u16(at(config_, cfgf::kFwSectorSize), cfg.fwSectorSize);
    *at(config_, cfgf::kHwVer) = cfg.hwVer;
    std::copy_n(cfg.reserved2, cfgf::kReserved2.size, at(config_, cfgf::kReserved2));
    dirty_ = true;
}
std::array<uint8_t, cfgf::kLen> AdapterModel::config_bytes() const {
    std::lock_guard lock(mutex_);
    return config_;
}
// Writes raw reply bytes without regard to fields. Bytes past the end are dropped: with the
// 20-byte reply, four bytes at offset 18 store two.
void AdapterModel::set_config_bytes(size_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < bytes.size() && offset + i < config_.size(); ++i) config_[offset + i] = bytes[i];
    dirty_ = true;
}
void AdapterModel::set_boot_ver(uint16_t v) {
    std::lock_guard lock(mutex_);
    wire::put_u16(at(config_, cfgf::kBootVer), v);
    dirty_ = true;
}
void AdapterModel::set_cfg_ver(uint8_t v) {
    std::lock_guard lock(mutex_);
    *at(config_, cfgf::kCfgVer) = v;
    dirty_ = true;
}
void AdapterModel::set_fw_sector_num(uint16_t v) {
    std::lock_guard lock(mutex_);
    wire::put_u16(at(config_, cfgf::kFwSectorNum), v);
    dirty_ = true;
}
void AdapterModel::set_fw_sector_size(uint16_t v) {
    std::lock_guard lock(mutex_);
    wire::put_u16(at(config_, cfgf::kFwSectorSize), v);
    dirty_ = true;
}
void AdapterModel::set_hw_ver(uint8_t v) {
    std::lock_guard lock(mutex_);
    *at(config_, cfgf::kHwVer) = v;
    dirty_ = true;
}
// Bits 5-7 of the hardware version hold the product code and bit 0 the variant; the mask 0x1E
// keeps bits 1-4 as they were. From 0x06, code 3 with the variant set gives 0x06 | 0x60 | 0x01 =
// 0x67.
void AdapterModel::set_product(unsigned code, bool variant) {
    std::lock_guard lock(mutex_);
    uint8_t& hw = *at(config_, cfgf::kHwVer);
    hw = static_cast<uint8_t>((hw & 0x1E) | ((code & 7u) << 5) | (variant ? 1u : 0u));
    dirty_ = true;
}

// --- EEPROM ----------------------------------------------------------------

std::vector<uint8_t> AdapterModel::eeprom(unsigned addr, unsigned len) const {
    std::lock_guard lock(mutex_);
    // Must come before the next line, where kEepromSize - addr would wrap for an address past the
    // chip. A read that starts inside but runs over is shortened: 10 bytes at 4090 return 6.
    if (addr >= kEepromSize) return {};
    len = std::min<unsigned>(len, kEepromSize - addr);
    return {eeprom_.begin() + addr, eeprom_.begin() + addr + len};
}
// Bytes that would fall past the end of the chip are dropped, not wrapped to its start.
void AdapterModel::set_eeprom(unsigned addr, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < bytes.size() && addr + i < kEepromSize; ++i) eeprom_[addr + i] = bytes[i];
    dirty_ = true;
}
void AdapterModel::fill_eeprom(uint8_t value) {
    std::lock_guard lock(mutex_);
    eeprom_.fill(value);
    dirty_ = true;
}

// --- flash -----------------------------------------------------------------

std::vector<uint8_t> AdapterModel::flash_received() const {
    std::lock_guard lock(mutex_);
    return flash_received_;
}
std::vector<uint8_t> AdapterModel::flash_plain() const {
    std::lock_guard lock(mutex_);
    return flash_plain_;
}
// Places a deciphered image directly, as if it had been programmed earlier. The received image
// only grows to the same size with 0xFF; it is not given a matching enciphered form, so the two
// views differ afterwards.
void AdapterModel::set_flash_plain(unsigned offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    if (offset + bytes.size() > flash_plain_.size()) {
        flash_plain_.resize(offset + bytes.size(), 0xFF);
        flash_received_.resize(flash_plain_.size(), 0xFF);
    }
    std::copy(bytes.begin(), bytes.end(), flash_plain_.begin() + offset);
    dirty_ = true;
}
size_t AdapterModel::flash_size() const {
    std::lock_guard lock(mutex_);
    return flash_plain_.size();
}
// Grows both flash images together and does not shrink them, so contents beyond a smaller request
// survive. The caller holds mutex_.
void AdapterModel::ensure_flash_locked(unsigned sectors) {
    size_t need = flash_bytes_for_sectors(sectors);
    if (flash_plain_.size() < need) {
        flash_plain_.resize(need, 0xFF);
        flash_received_.resize(need, 0xFF);
    }
}

// --- behaviour -------------------------------------------------------------

Faults AdapterModel::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}
void AdapterModel::set_faults(const Faults& f) {
    std::lock_guard lock(mutex_);
    faults_ = f;
}
Latency AdapterModel::latency() const {
    std::lock_guard lock(mutex_);
    return latency_;
}
Quirks AdapterModel::quirks() const {
    std::lock_guard lock(mutex_);
    return quirks_;
}
void AdapterModel::set_quirks(const Quirks& q) {
    std::lock_guard lock(mutex_);
    quirks_ = q;
}
void AdapterModel::set_latency(Latency l) {
    std::lock_guard lock(mutex_);
    latency_ = l;
}
Reports AdapterModel::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}
void AdapterModel::set_reports(const Reports& r) {
    std::lock_guard lock(mutex_);
    reports_ = r;
}
// Tells whoever plays the reboot whether the adapter should come back afterwards; power_cycle
// itself does not look at this fault.
bool AdapterModel::returns_after_reboot() const {
    std::lock_guard lock(mutex_);
    return !faults_.never_return_after_reboot;
}

// --- observation -----------------------------------------------------------

std::vector<TranscriptEntry> AdapterModel::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}
// The lock is held while transcript() copies the entries; the slower formatting works on that copy
// without blocking the link.
std::string AdapterModel::transcript_text() const {
    return format_transcript(transcript());
}
// The counters are reset together with the entries they count. epoch_ and last_command_ stay, so
// times keep running on and the settle time after the last command still applies.
void AdapterModel::clear_transcript() {
    std::lock_guard lock(mutex_);
    transcript_.clear();
    kind_counts_.fill(0);
}
static_assert(static_cast<size_t>(TranscriptEntry::Kind::Note) < 8, "one counter per kind");

// Reads a counter that record_locked keeps, so polling it does not copy or scan a growing
// transcript. The assertion above guards the index.
size_t AdapterModel::transcript_count(TranscriptEntry::Kind kind) const {
    std::lock_guard lock(mutex_);
    return kind_counts_[static_cast<size_t>(kind)];
}
std::vector<Refusal> AdapterModel::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}
void AdapterModel::clear_refusals() {
    std::lock_guard lock(mutex_);
    refusals_.clear();
}
int AdapterModel::reboots() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}
bool AdapterModel::bootloader_installed() const {
    std::lock_guard lock(mutex_);
    return bootloader_installed_;
}
// Reads and clears the flag in one step under the lock: a change that lands just after this call
// sets it again and is seen by the next one.
bool AdapterModel::take_dirty() {
    std::lock_guard lock(mutex_);
    return std::exchange(dirty_, false);
}

// The hook has a mutex of its own. A call from another thread waits for a running hook to finish,
// so once it returns the previous hook is no longer in use.
void AdapterModel::set_exchange_hook(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex_);
    exchange_hook_ = std::move(hook);
}

// Runs the hook while holding hook_mutex_ but without taking mutex_, so the hook can call the
// model's accessors. Call it after the exchange has released mutex_.
void AdapterModel::after_exchange() {
    std::lock_guard lock(hook_mutex_);
    if (exchange_hook_) exchange_hook_();
}

void AdapterModel::note(TranscriptEntry::Kind kind, std::string text) {
    std::lock_guard lock(mutex_);
    record_locked(kind, {}, 0, 0, std::move(text));
}

// The one place that adds to the transcript, which keeps the counters and the entries in step. The
// entry is stamped with the time of this call. For a get it also takes get_request_len_, which
// feature_get must therefore set before anything is recorded.
void AdapterModel::record_locked(TranscriptEntry::Kind kind, std::vector<uint8_t> bytes, long result, int error,
                                 std::string text) {
    ++kind_counts_[static_cast<size_t>(kind)];
    transcript_.push_back(TranscriptEntry{kind, std::chrono::steady_clock::now() - epoch_, std::move(bytes), result,
                                          error, std::move(text),
                                          kind == TranscriptEntry::Kind::FeatureGet ? get_request_len_ : 0});
}

// Files the report under refusals_ and in the transcript, then fails it with EPIPE. The true in
// the Refusal marks that this exchange fails; entries added elsewhere with false do not by
// themselves fail it. pending_ and last_command_ are left alone, so a refused report neither ends
// an open data phase nor starts a new settle time.
Exchange AdapterModel::refuse_locked(TranscriptEntry::Kind kind, const uint8_t* data, size_t len,
                                     std::string reason) {
    std::vector<uint8_t> bytes(data, data + len);
    refusals_.push_back(Refusal{reason, bytes, true});
    record_locked(kind, std::move(bytes), -1, kRefusedErrno, "refused: " + reason);
    return Exchange{-1, kRefusedErrno, {}, false, false};
}

// The adapter is still busy with the last command it took. The gap is taken
// from that command's entry in the transcript, which is made before the host
// sees the command complete, to the arrival of this report, which comes after
// the host's pause: the host's pause can only look longer here, never
// shorter, so no allowance for scheduling is needed.
std::optional<std::string> AdapterModel::too_soon_locked() const {
    // Before the first command, and after power_cycle has reset the value, there is nothing to
    // wait for.
    if (!last_command_) return std::nullopt;
    const auto gap = std::chrono::steady_clock::now() - epoch_ - *last_command_;
    if (gap >= wire::kCommandSettle) return std::nullopt;
    using us = std::chrono::microseconds;
    return fmt("report %lu us after a command, the adapter needs %lu us",
               static_cast<unsigned long>(std::chrono::duration_cast<us>(gap).count()),
               static_cast<unsigned long>(us(wire::kCommandSettle).count()));
}

// Counts a report towards a removal fault; true when the adapter goes now.
bool AdapterModel::count_report_locked() {
    // A negative count means the fault is off. With 2, two reports pass and the third finds the
    // adapter gone. Sets, gets and output reports share the count, and it runs before their other
    // checks, so refused reports count as well.
    if (faults_.remove_after_reports < 0) return false;
    if (faults_.remove_after_reports == 0) {
        // Switches the fault off as it fires; otherwise every report after the adapter is plugged
        // in again would remove it once more.
        faults_.remove_after_reports = -1;
        return true;
    }
    --faults_.remove_after_reports;
    return false;
}

// --- wire side -------------------------------------------------------------

int AdapterModel::open() {
    std::lock_guard lock(mutex_);
    if (faults_.open_fail > 0) {
        --faults_.open_fail;
        // An open_errno of 0 means the test named no error, and EIO stands in. open returns the
        // errno itself, with 0 for success.
        const int error = faults_.open_errno ? faults_.open_errno : kFaultErrno;
        record_locked(TranscriptEntry::Kind::Open, {}, -1, error, "open fault");
        return error;
    }
    record_locked(TranscriptEntry::Kind::Open, {}, 0, 0);
    return 0;
}

// Checks run from the outside in: removal, settle time, injected faults, report length, padding,
// report id, and last whether an EEPROM commit is still running. The order decides which reason is
// logged and which fault counters are used up; a report refused as too soon, for instance, does
// not consume a send fault.
Exchange AdapterModel::feature_set(const uint8_t* data, size_t len) {
    std::lock_guard lock(mutex_);
    using K = TranscriptEntry::Kind;
    if (count_report_locked()) {
        record_locked(K::FeatureSet, {data, data + len}, -1, ENODEV, "removed");
        return Exchange{-1, ENODEV, {}, false, true};
    }
    if (auto why = too_soon_locked()) return refuse_locked(K::FeatureSet, data, len, *why);
    if (faults_.send_fail > 0) {
        --faults_.send_fail;
        record_locked(K::FeatureSet, {data, data + len}, -1, kFaultErrno, "send fault");
        return Exchange{-1, kFaultErrno, {}, false, false};
    }
    if (faults_.send_short > 0) {
        --faults_.send_short;
        // The host sees one byte fewer than it sent and the command has no effect. The test on len
        // keeps the count from turning into -1 for an empty report.
        long short_count = len > 0 ? static_cast<long>(len) - 1 : 0;
        record_locked(K::FeatureSet, {data, data + len}, short_count, 0, "short send, not taken");
        return Exchange{short_count, 0, {}, false, false};
    }
    // Exactly the command, or the command padded with zeros to the feature
    // length declared (as Windows sends it); a cut one is refused.
    const size_t padded = size_t{reports_.feature} + wire::kReportIdLen;
    // The second comparison matters when the declared feature length is shorter than a command: a
    // report cut to that length would equal padded, and must still be refused.
    if (len != wire::kCommandReportLen && !(len == padded && len > wire::kCommandReportLen))
        return refuse_locked(K::FeatureSet, data, len,
                             fmt("command report of %lu bytes, expected %lu or %lu", len, wire::kCommandReportLen,
                                 std::max(padded, wire::kCommandReportLen)));
    // The length check above guarantees that this range does not run backwards; for an unpadded
    // report it is empty and passes.
    if (std::any_of(data + wire::kCommandReportLen, data + len, [](uint8_t b) { return b != 0; }))
        return refuse_locked(K::FeatureSet, data, len, "padding past the command report is not 0");
    if (data[0] != 0) return refuse_locked(K::FeatureSet, data, len, fmt("report id %lu, expected 0", data[0]));
    if (committing_locked()) {
        // Still storing the last write: the command goes nowhere, and the
        // host cannot tell.
        std::string why = "command ignored: the adapter is still committing an EEPROM write";
        refusals_.push_back(Refusal{why, {data, data + len}, false});
        record_locked(K::FeatureSet, {data, data + len}, static_cast<long>(len), 0, why);
        // Any earlier data phase ends here as well. ignoring_data_ then makes output_report_locked
        // accept and drop the blocks that belong to this command, while a get is refused because
        // nothing is pending. last_command_ stays as it was, so an ignored command demands no
        // settle time of its own.
        pending_ = Pending::None;
        ignoring_data_ = true;
        return Exchange{static_cast<long>(len), 0, {}, false, false};
    }
    // Cleared before the command is examined, so even one that command_locked refuses ends the
    // dropping of data reports.
    ignoring_data_ = false;
    return command_locked(data, len);
}

// No timer runs: the deadline is compared with the clock when a command arrives, and one that has
// passed simply stops counting.
bool AdapterModel::committing_locked() const {
    return committing_until_ && std::chrono::steady_clock::now() - epoch_ < *committing_until_;
}

// Checks the fixed layout first, then closes any data phase still open, then acts on the code.
// Only the first kCommandReportLen bytes are interpreted; received is the length as sent, which
// the transcript and the host's result need. An accepted memory, configuration or checksum command
// moves no data itself but sets up pending_ for the reports that follow.
Exchange AdapterModel::command_locked(const uint8_t* data, size_t received) {
    using K = TranscriptEntry::Kind;
    const size_t len = wire::kCommandReportLen;
    const uint8_t code = data[wire::kOffCode];
    unsigned expected_len;
    size_t end;  // first byte past the command's fields
    switch (code) {
        case wire::memory::kCode: expected_len = wire::memory::kLength; end = wire::memory::kEnd; break;
        case wire::reboot::kCode: expected_len = wire::reboot::kLength; end = wire::reboot::kEnd; break;
        case wire::get_config::kCode: expected_len = wire::get_config::kLength; end = wire::get_config::kEnd; break;
        case wire::checksum::kCode: expected_len = wire::checksum::kLength; end = wire::checksum::kEnd; break;
        default: return refuse_locked(K::FeatureSet, data, len, fmt("unknown command code 0x%02lx", code));
    }
    // Each code has a fixed length byte, so a mismatch means the host built the wrong command.
    if (data[wire::kOffLength] != expected_len)
        return refuse_locked(K::FeatureSet, data, len,
                             fmt("command 0x%02lx length byte %lu, expected %lu", code, data[wire::kOffLength],
                                 expected_len));
    for (size_t i = wire::kOffZero; i < wire::kOffZero + wire::kZeroLen; ++i)
        if (data[i] != 0) return refuse_locked(K::FeatureSet, data, len, fmt("byte %lu is 0x%02lx, expected 0", i, data[i]));
    // Bytes after the command's own fields must be 0, which catches leftovers from an earlier
    // command in a reused buffer.
    for (size_t i = end; i < len; ++i)
        if (data[i] != 0)
            return refuse_locked(K::FeatureSet, data, len,
                                 fmt("byte %lu past the command's fields is 0x%02lx", i, data[i]));

    // A command while a data phase is still open: the adapter starts over, but
    // the tool has lost blocks on the way.
    if (pending_ != Pending::None) {
        const char* what = pending_ == Pending::ConfigReply     ? "a configuration reply"
                           : pending_ == Pending::ChecksumReply ? "a checksum reply"
                           : pending_ == Pending::EepromRead    ? "EEPROM read blocks"
                           : pending_ == Pending::EepromWrite   ? "EEPROM write blocks"
                                                                : "flash write blocks";
        // Logged with false because the new command still goes ahead; only the old data phase is
        // lost. A refusal further down therefore also leaves nothing pending.
        refusals_.push_back(Refusal{std::string("command while ") + what + " still pending",
                                    {data, data + len}, false});
        pending_ = Pending::None;
    }

    // On record as it came, padding included.
    std::vector<uint8_t> bytes(data, data + received);
    // The adapter acts on the command: the next report must wait for it.
    const auto take = [&](std::string note) {
        // Moves bytes away, so each accepted path calls take once, and anything else that needs
        // the bytes must copy them first.
        record_locked(K::FeatureSet, std::move(bytes), static_cast<long>(received), 0, std::move(note));
        // Uses the time of the entry just recorded, so the settle time is measured from the same
        // moment the transcript shows.
        last_command_ = transcript_.back().time;
    };
    switch (code) {
        case wire::get_config::kCode:
            // Nothing is copied yet: feature_get reads config_ when the reply is fetched, so a
            // change made in between is seen by the host.
            pending_ = Pending::ConfigReply;
            break;
        case wire::checksum::kCode: {
            if (wire::get_u32(data + wire::checksum::kOffZero) != 0)
                return refuse_locked(K::FeatureSet, data, len, "checksum command bytes 6-9 are not 0");
            uint32_t count = wire::get_u32(data + wire::checksum::kOffCount);
            // Keeps the checksum from reading past the end of the flash image. The sum is taken
            // now, so unlike the configuration reply it does not follow later changes.
            if (count > flash_plain_.size())
                return refuse_locked(K::FeatureSet, data, len,
                                     fmt("checksum over %lu bytes, flash holds %lu", count, flash_plain_.size()));
            pending_checksum_ = fwcipher::checksum(flash_plain_.data(), count);
            pending_ = Pending::ChecksumReply;
            break;
        }
        case wire::reboot::kCode: {
            uint32_t guard = wire::get_u32(data + wire::reboot::kOffGuard);
            uint8_t action = data[wire::reboot::kOffAction];
            // A wrong guard or action is not an error on the wire: the host sees the full length
            // sent, and only the refusal log shows that no reboot follows. It still counts as a
            // command for the settle time.
            if (guard != wire::kRebootGuard || action != wire::reboot::kActionReboot) {
                std::string why = fmt("reboot ignored: guard 0x%08lx action 0x%02lx", guard, action);
                // Copies bytes into the refusal before take moves them into the transcript.
                refusals_.push_back(Refusal{why, bytes, false});
                take(why);
                return Exchange{static_cast<long>(received), 0, {}, false, false};
            }
            take({});
            // The true tells the caller that the adapter is to restart. Nothing is reset here;
            // power_cycle does that in a separate call.
            return Exchange{static_cast<long>(received), 0, {}, true, false};
        }
        case wire::memory::kCode: {
            namespace m = wire::memory;
            uint8_t target = data[m::kOffTarget];
            uint8_t mode = data[m::kOffMode];
            uint32_t addr = wire::get_u32(data + m::kOffAddress);
            uint32_t count = wire::get_u32(data + m::kOffCount);
            if (std::any_of(data + m::kOffGap, data + m::kOffGap + m::kGapLen, [](uint8_t b) { return b != 0; }))
                return refuse_locked(K::FeatureSet, data, len, "memory command bytes 8-9 are not 0");
            if (target == m::kTargetEeprom) {
                if (mode != m::kModeRead && mode != m::kModeWrite)
                    return refuse_locked(K::FeatureSet, data, len, fmt("EEPROM mode 0x%02lx", mode));
                // Written as a subtraction so that a huge count cannot wrap addr + count round to
                // a small sum; the first test keeps the subtraction itself from wrapping. At
                // address 4000 of the 4096-byte chip a count of 96 fits and 97 is refused.
                if (addr > kEepromSize || count > kEepromSize - addr)
                    return refuse_locked(K::FeatureSet, data, len,
                                         fmt("EEPROM range %lu+%lu outside the %lu-byte chip", addr, count,
                                             kEepromSize));
                pending_addr_ = addr;
                pending_remaining_ = count;
                // A count of 0 is accepted but opens no data phase, so pending_remaining_ is above
                // 0 whenever blocks are awaited. A get after an empty read is refused as having
                // nothing pending.
                if (count > 0) pending_ = mode == m::kModeRead ? Pending::EepromRead : Pending::EepromWrite;
            } else if (target == m::kTargetFlash) {
                if (mode != m::kModeWrite && mode != m::kModeWriteEnciphered)
                    return refuse_locked(K::FeatureSet, data, len, fmt("flash mode 0x%02lx", mode));
                if (addr != 0)
                    return refuse_locked(K::FeatureSet, data, len, fmt("flash write at address %lu", addr));
                // The limit is the sector count the adapter currently reports, so a test that
                // changes it with set_fw_sector_num also changes which writes are accepted.
                const uint16_t available = wire::get_u16(at(config_, cfgf::kFwSectorNum));
                if (count > available)
                    return refuse_locked(K::FeatureSet, data, len,
                                         fmt("flash write of %lu sectors, %lu available", count, available));
                // Must come before the fills below, which would run past the end of the images if
                // the flash were smaller than the announced sectors.
                ensure_flash_locked(count);
                // The announced sectors are erased before programming.
                size_t bytes_erased = flash_bytes_for_sectors(count);
                // Flash beyond the announced sectors keeps what it held, so a shorter image leaves
                // the tail of a longer one in place.
                std::fill_n(flash_plain_.begin(), bytes_erased, 0xFF);
                std::fill_n(flash_received_.begin(), bytes_erased, 0xFF);
                pending_addr_ = 0;
                // Flash progress is counted in whole blocks, unlike EEPROM transfers, which count
                // bytes and may end in a short block.
                pending_blocks_ = static_cast<uint32_t>(bytes_erased / wire::kBlockLen);
                pending_enciphered_ = mode == m::kModeWriteEnciphered;
                // Without blocks there is no data phase; output_report_locked relies on this when
                // it decrements pending_blocks_.
                if (pending_blocks_ > 0) pending_ = Pending::FlashWrite;
                // Set already here, because the erase has changed the flash even if no data block
                // ever arrives.
                dirty_ = true;
            } else {
                return refuse_locked(K::FeatureSet, data, len, fmt("memory target 0x%02lx", target));
            }
            break;
        }
    }
    // Reached by accepted commands other than reboot. Refused ones return earlier, so they do not
    // start the settle time.
    take({});
    return Exchange{static_cast<long>(received), 0, {}, false, false};
}

// Builds the reply for the open data phase, applies the get faults to it, and only then moves that
// phase forward. A get that fails by fault or refusal therefore leaves the reply waiting, and a
// retry receives the same data.
Exchange AdapterModel::feature_get(size_t request_len) {
    std::lock_guard lock(mutex_);
    using K = TranscriptEntry::Kind;
    // Stored first, because record_locked copies it into the entry of every outcome below, the
    // removed and refused ones included.
    get_request_len_ = request_len;
    if (count_report_locked()) {
        record_locked(K::FeatureGet, {}, -1, ENODEV, "removed");
        return Exchange{-1, ENODEV, {}, false, true};
    }
    // Gives refuse_locked a valid pointer for an empty byte range, since a get carries no data
    // from the host.
    uint8_t none = 0;
    if (auto why = too_soon_locked()) return refuse_locked(K::FeatureGet, &none, 0, *why);
    if (request_len < wire::kMinGetRequest)
        return refuse_locked(K::FeatureGet, &none, 0,
                             fmt("feature get of %lu bytes, expected at least %lu", request_len, wire::kMinGetRequest));
    std::vector<uint8_t> payload;
    switch (pending_) {
        case Pending::ConfigReply:
            payload.assign(config_.begin(), config_.end());
            break;
        case Pending::ChecksumReply:
            // The resize fills with 0 and the sum takes the first four bytes.
            payload.resize(wire::checksum::kReplyLen);
            wire::put_u32(payload.data(), pending_checksum_);
            break;
        case Pending::EepromRead: {
            // A block is sent whole even when fewer bytes were announced: the surplus comes from
            // the following EEPROM bytes, and from 0xFF past the end of the chip. At address 4090,
            // six bytes are real and the rest filler.
            payload.assign(wire::kBlockLen, 0xFF);
            for (unsigned i = 0; i < wire::kBlockLen && pending_addr_ + i < kEepromSize; ++i)
                payload[i] = eeprom_[pending_addr_ + i];
            break;
        }
        default:
            return refuse_locked(K::FeatureGet, &none, 0,
                                 pending_ == Pending::None ? "feature get with nothing pending"
                                                           : "feature get during a write's data phase");
    }
    // Tested after the check for a pending reply, so a get that has nothing to fetch does not use
    // up the fault.
    if (faults_.get_fail > 0) {
        --faults_.get_fail;
        record_locked(K::FeatureGet, {}, -1, kFaultErrno, "get fault");
        return Exchange{-1, kFaultErrno, {}, false, false};
    }
    if (faults_.get_wrong_length > 0) {
        --faults_.get_wrong_length;
        // Drops the last byte but leaves pending_ as it is, so the next get can deliver the full
        // reply.
        payload.pop_back();
        std::vector<uint8_t> reply{0};
        reply.insert(reply.end(), payload.begin(), payload.end());
        if (reply.size() > request_len) reply.resize(request_len);
        // Some hosts leave the report id out of the count although it is in the buffer. A 20-byte
        // configuration cut to 19 makes a 20-byte reply, counted as 20 or as 19.
        long n = static_cast<long>(reply.size()) - (reports_.feature_count_without_id ? 1 : 0);
        record_locked(K::FeatureGet, reply, n, 0, "wrong-length fault, reply kept");
        return Exchange{n, 0, std::move(reply), false, false};
    }
    if (pending_ == Pending::ConfigReply && faults_.unstable_config > 0) {
        --faults_.unstable_config;
        // Alters this one reply and not config_. The mask moves with each use, 0x5A and then 0x5B,
        // so two disturbed replies in a row differ from each other as well as from the true one.
        payload[3] ^= static_cast<uint8_t>(0x5A + unstable_counter_++);
    }

    // The reply is gone once the host has taken it.
    switch (pending_) {
        case Pending::EepromRead: {
            // The last step covers just the bytes still owed, so the count ends at exactly 0. A
            // read of 666 bytes takes 11 gets, the last of them only partly used.
            uint32_t step = std::min<uint32_t>(pending_remaining_, wire::kBlockLen);
            pending_remaining_ -= step;
            pending_addr_ += step;
            if (pending_remaining_ == 0) pending_ = Pending::None;
            break;
        }
        // Configuration and checksum replies fit in one report, so a single get ends them.
        default: pending_ = Pending::None; break;
    }
    // The kernel puts the report id in front of an unnumbered report and
    // counts it; a host buffer shorter than the report cuts it.
    std::vector<uint8_t> reply{0};
    reply.insert(reply.end(), payload.begin(), payload.end());
    // The read position has already moved by the full step, so bytes cut off by a small host
    // buffer are not sent again by the next get.
    if (reply.size() > request_len) reply.resize(request_len);
    long n = static_cast<long>(reply.size()) - (reports_.feature_count_without_id ? 1 : 0);
    record_locked(K::FeatureGet, reply, n, 0);
    return Exchange{n, 0, std::move(reply), false, false};
}

// Handles removal, settle time and slow writes, and leaves the block itself to
// output_report_locked. The block is taken at once; accept_after only tells the caller how long
// the host should be kept waiting.
Exchange AdapterModel::output_report(const uint8_t* data, size_t len) {
    std::lock_guard lock(mutex_);
    using K = TranscriptEntry::Kind;
    if (count_report_locked()) {
        record_locked(K::Write, {data, data + len}, -1, ENODEV, "removed");
        return Exchange{-1, ENODEV, {}, false, true};
    }
    if (auto why = too_soon_locked()) return refuse_locked(K::Write, data, len, *why);
    std::chrono::milliseconds accept_after{0};
    // Used up even if the report is then refused or hits a write fault, but not if it came too
    // soon after a command.
    if (faults_.slow_writes > 0) {
        --faults_.slow_writes;
        accept_after = faults_.slow_write_time;
    }
    Exchange ex = output_report_locked(data, len);
    ex.accept_after = accept_after;
    return ex;
}

// Looks at the delay of the next write without using it up. The counter goes down later, either in
// output_report or in cancel_write if the host gives up first.
std::chrono::milliseconds AdapterModel::next_write_delay() const {
    std::lock_guard lock(mutex_);
    return faults_.slow_writes > 0 ? faults_.slow_write_time : std::chrono::milliseconds(0);
}

// Uses up the slow write as output_report would have done, so the host's next attempt does not
// meet the same delay again. No block is stored and the data phase does not move on.
void AdapterModel::cancel_write() {
    std::lock_guard lock(mutex_);
    if (faults_.slow_writes > 0) --faults_.slow_writes;
    record_locked(TranscriptEntry::Kind::Note, {}, 0, 0, "output report cancelled by the host before it was taken");
}

// Takes one data report into the open write phase. Faults come first, then length, padding and
// report id; the block is stored last, so a report that fails on the way leaves the write position
// unchanged and can be sent again.
Exchange AdapterModel::output_report_locked(const uint8_t* data, size_t len) {
    using K = TranscriptEntry::Kind;
    if (faults_.write_fail > 0) {
        --faults_.write_fail;
        record_locked(K::Write, {data, data + len}, -1, kFaultErrno, "write fault");
        return Exchange{-1, kFaultErrno, {}, false, false};
    }
    // A short write stores nothing at all, not even the bytes it claims to have accepted.
    if (faults_.write_short > 0) {
        --faults_.write_short;
        long short_count = len > 0 ? static_cast<long>(len) - 1 : 0;
        record_locked(K::Write, {data, data + len}, short_count, 0, "short write, not taken");
        return Exchange{short_count, 0, {}, false, false};
    }
    const size_t padded = size_t{reports_.output} + wire::kReportIdLen;
    // The same rule as for commands: the exact length, or the declared output length when that is
    // longer.
    if (len != wire::kDataReportLen && !(len == padded && len > wire::kDataReportLen))
        return refuse_locked(K::Write, data, len,
                             fmt("data report of %lu bytes, expected %lu or %lu", len, wire::kDataReportLen,
                                 std::max(padded, wire::kDataReportLen)));
    if (std::any_of(data + wire::kDataReportLen, data + len, [](uint8_t b) { return b != 0; }))
        return refuse_locked(K::Write, data, len, "padding past the data report is not 0");
    if (data[0] != 0) return refuse_locked(K::Write, data, len, fmt("report id %lu, expected 0", data[0]));
    // Skips the report id; the block proper starts at the second byte.
    const uint8_t* block = data + 1;
    if (pending_ == Pending::EepromWrite) {
        // Only the announced bytes are stored, unless this adapter stores the
        // filler of a short last block too (never past the chip's end).
        uint32_t step = std::min<uint32_t>(pending_remaining_, wire::kBlockLen);
        // With stores_filler a whole block goes in, clipped at the end of the chip. If 10 bytes
        // remain, the bytes behind those 10 are overwritten too, yet address and count still move
        // by 10.
        const uint32_t stored =
            quirks_.stores_filler ? std::min<uint32_t>(wire::kBlockLen, kEepromSize - pending_addr_) : step;
        std::copy_n(block, stored, eeprom_.begin() + pending_addr_);
        pending_addr_ += step;
        pending_remaining_ -= step;
        // The commit time runs from the last block, not from each one. Commands sent before the
        // deadline are the ones feature_set swallows.
        if (pending_remaining_ == 0) {
            pending_ = Pending::None;
            if (quirks_.commit_time.count() > 0)
                committing_until_ = std::chrono::steady_clock::now() - epoch_ + quirks_.commit_time;
        }
        dirty_ = true;
    } else if (pending_ == Pending::FlashWrite) {
        // The received image has to be stored first, because decipher reads the block from there
        // by its position and writes the result to the same position in the plain image.
        std::copy_n(block, wire::kBlockLen, flash_received_.begin() + pending_addr_);
        if (pending_enciphered_)
            fwcipher::decipher(flash_received_.data(), pending_addr_, wire::kBlockLen,
                               flash_plain_.data() + pending_addr_);
        else
            std::copy_n(block, wire::kBlockLen, flash_plain_.begin() + pending_addr_);
        pending_addr_ += wire::kBlockLen;
        // Cannot wrap below 0, since this phase is opened only with at least one block to come.
        if (--pending_blocks_ == 0) pending_ = Pending::None;
        dirty_ = true;
    } else if (pending_ == Pending::None && ignoring_data_) {
        // The host is told the full length was sent, as with the ignored command before it; only
        // the refusal log and the transcript note reveal the loss.
        std::string why = "data report of an ignored command: not stored";
        refusals_.push_back(Refusal{why, {data, data + len}, false});
        record_locked(K::Write, {data, data + len}, static_cast<long>(len), 0, why);
        return Exchange{static_cast<long>(len), 0, {}, false, false};
    } else {
        return refuse_locked(K::Write, data, len,
                             pending_ == Pending::None ? "data report with no write pending"
                                                       : "data report while a reply is pending");
    }
    record_locked(K::Write, {data, data + len}, static_cast<long>(len), 0);
    return Exchange{static_cast<long>(len), 0, {}, false, false};
}

// Drops what a restart forgets, namely the open data phase, the settle time and a running commit,
// while configuration, EEPROM and flash survive. It then installs a bootloader if the EEPROM asks
// for one and the flash holds its updater.
void AdapterModel::power_cycle() {
    std::lock_guard lock(mutex_);
    pending_ = Pending::None;
    last_command_.reset();
    committing_until_.reset();
    ignoring_data_ = false;
    ++reboots_;
    record_locked(TranscriptEntry::Kind::Reboot, {}, 0, 0);
    // Both low flag bits must be set to request an install. An erased EEPROM byte, 0xFF, meets
    // that as well, so the header found in flash is the second condition.
    uint8_t flags = eeprom_[kSysCfgAddr + kSysCfgFlagsOffset];
    if ((flags & 0x03) == 0x03) {
        auto header = fwcipher::parse_header(flash_plain_.data(), flash_plain_.size());
        if (header && header->kind == fwcipher::ImageKind::BootloaderUpdater) {
            // From here on the configuration reply reports the new version, which is how the host
            // can see that the install took place.
            wire::put_u16(at(config_, cfgf::kBootVer), header->version);
            bootloader_installed_ = true;
            dirty_ = true;
            record_locked(TranscriptEntry::Kind::Note, {}, 0, 0,
                          fmt("bootloader 0x%04lx installed", header->version));
            // Unless the quirks change the record, the request bits stay set, and the next power
            // cycle installs again while the updater is still in flash.
            rewrite_record_at_install_locked();
        }
    }
}

// Applies the changes some adapters make to the EEPROM record during an install, each controlled
// by its own quirk. The caller has already set dirty_.
void AdapterModel::rewrite_record_at_install_locked() {
    uint8_t* rec = eeprom_.data() + kSysCfgAddr;
    const auto set = [&](unsigned offset, uint8_t value) {
        // The sum covers `length` bytes from offset 5: a byte inside that range
        // moves the sum by its change, so a right sum stays right.
        const unsigned length = rec[kSysCfgLengthOffset];
        if (offset >= kSysCfgSumStart && offset < kSysCfgSumStart + length) {
            // Needs the old byte, so it comes before the store below. The sum wraps at 16 bits:
            // 0x0100 with a byte going from 0x03 to 0x00 becomes 0x00FD. A sum that was wrong
            // stays wrong by the same amount.
            const uint16_t crc = static_cast<uint16_t>(wire::get_u16(rec + kSysCfgCrcOffset) + value - rec[offset]);
            wire::put_u16(rec + kSysCfgCrcOffset, crc);
        }
        rec[offset] = value;
    };
    if (quirks_.clears_install_request) {
        set(kSysCfgFlagsOffset, static_cast<uint8_t>(rec[kSysCfgFlagsOffset] & ~0x03u));
        record_locked(TranscriptEntry::Kind::Note, {}, 0, 0, "install request cleared");
    }
    // A negative value leaves the byte alone, which lets 0 be a state that can be written.
    if (quirks_.rewrites_fw_state >= 0) {
        set(kSysCfgFwStateOffset, static_cast<uint8_t>(quirks_.rewrites_fw_state));
        record_locked(TranscriptEntry::Kind::Note, {}, 0, 0,
                      fmt("fw_state set to %lu", static_cast<unsigned long>(quirks_.rewrites_fw_state)));
    }
}

// --- state file ------------------------------------------------------------
//
// Offset | Length | Description
// 0      | 8      | "RQEMUST1"
// 8      | 20     | configuration reply
// 28     | 4096   | EEPROM
// 4124   | 4      | flash size n, little-endian
// 4128   | n      | flash as received
// 4128+n | n      | flash as programmed
// 4128+2n| 1      | 1 when a bootloader was installed

namespace {
// Listed as single characters so that no terminator is added and sizeof gives exactly the 8 bytes
// in the file.
constexpr char kStateMagic[8] = {'R', 'Q', 'E', 'M', 'U', 'S', 'T', '1'};
// 16 MiB for each of the two flash images; load_state turns away a file that announces more.
constexpr uint32_t kMaxStateFlash = 16u << 20;
}  // namespace

// Collects a consistent copy under the lock and does the file work after releasing it, so a slow
// disk does not hold up the link. Faults, quirks, the transcript and an open data phase are not
// saved.
bool AdapterModel::save_state(const std::string& path) const {
    std::vector<uint8_t> out;
    {
        std::lock_guard lock(mutex_);
        out.insert(out.end(), kStateMagic, kStateMagic + sizeof kStateMagic);
        out.insert(out.end(), config_.begin(), config_.end());
        out.insert(out.end(), eeprom_.begin(), eeprom_.end());
        uint8_t n[4];
        wire::put_u32(n, static_cast<uint32_t>(flash_plain_.size()));
        out.insert(out.end(), n, n + 4);
        out.insert(out.end(), flash_received_.begin(), flash_received_.end());
        out.insert(out.end(), flash_plain_.begin(), flash_plain_.end());
        out.push_back(bootloader_installed_ ? 1 : 0);
    }
    // Written aside and renamed, so that a reader never sees half a file.
    std::string tmp = path + ".tmp";
    {
        // The stream lives in its own block so that it is closed before the rename.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!f) return false;
    }
    // std::filesystem::rename replaces an existing file on Windows too,
    // where std::rename refuses to.
    std::error_code error;
    std::filesystem::rename(tmp, path, error);
    return !error;
}

// Checks the whole file before touching a member, so a false return leaves the model as it was.
// dirty_ is not set, because the contents now match what is on disk.
bool AdapterModel::load_state(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // 8 + 20 + 4096 + 4 = 4128 bytes up to the first flash image; the flash size is the last four
    // of them.
    const size_t head = sizeof kStateMagic + cfgf::kLen + kEepromSize + 4;
    if (in.size() < head || std::memcmp(in.data(), kStateMagic, sizeof kStateMagic) != 0) return false;
    uint32_t n = wire::get_u32(in.data() + head - 4);
    // The size must match exactly, so a cut or extended file is rejected. For n = 8192 that is
    // 4128 + 16384 + 1 = 20513 bytes.
    if (n > kMaxStateFlash || in.size() != head + 2 * size_t{n} + 1) return false;
    std::lock_guard lock(mutex_);
    const uint8_t* p = in.data() + sizeof kStateMagic;
    std::copy_n(p, cfgf::kLen, config_.begin());
    p += cfgf::kLen;
    std::copy_n(p, kEepromSize, eeprom_.begin());
    // Steps over the EEPROM and the size field, which leaves p at the received flash image; the
    // offsets below count from there.
    p += kEepromSize + 4;
    flash_received_.assign(p, p + n);
    flash_plain_.assign(p + n, p + 2 * size_t{n});
    bootloader_installed_ = p[2 * size_t{n}] != 0;
    // A data phase opened before the load would carry on with addresses and counts that belong to
    // the old contents.
    pending_ = Pending::None;
    return true;
}

}  // namespace emu
