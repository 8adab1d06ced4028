// The adapter as the tool sees it over HID: its configuration reply, its
// EEPROM, its application flash and the command state machine of the wire
// protocol. Pure C++, no USB: the hidraw attachment (emulated_adapter.h) feeds
// it the reports that reach the device node and returns what it answers.
//
// Every public member is safe to call from any thread: the attachment's
// handlers run on umockdev's own thread while tests inspect the model.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Only for the type HIDSA_SYS_CONFIG, the tests' view of the configuration:
// the model keeps the reply as bytes laid out by emulator/wire.h and converts
// to and from that view field by field, by name.
#include "adapter/commands.h"
#include "emulator/wire.h"

namespace emu {

constexpr size_t kEepromSize = 4096;
constexpr unsigned kSysCfgAddr = 3968;     // system configuration record
constexpr unsigned kSysCfgLen = 64;
constexpr unsigned kSysCfgCrcOffset = 2;      // 16-bit sum of `length` bytes from offset 5
constexpr unsigned kSysCfgLengthOffset = 4;
constexpr unsigned kSysCfgSumStart = 5;
constexpr unsigned kSysCfgFlagsOffset = 32;
constexpr unsigned kSysCfgFwStateOffset = 33;
constexpr unsigned kDefaultFlashSectors = 25;

// Bytes of the application area covered by sectors [0, sectors).
constexpr size_t flash_bytes_for_sectors(unsigned sectors) {
    return wire::flash::bytes_for_sectors(sectors);
}

// Faults that the adapter (or its cable) shows. Counters count down as they
// strike; 0 means "no fault".
struct Faults {
    int get_fail = 0;              // next N feature gets fail (EIO); the reply stays pending
    int get_wrong_length = 0;      // next N feature gets return one payload byte short; reply stays pending
    int send_fail = 0;             // next N feature sends fail (EIO); the command is not taken
    int send_short = 0;            // next N feature sends report one byte less; the command is not taken
    int write_fail = 0;            // next N output-report writes fail (EIO); the block is not taken
    int write_short = 0;           // next N output-report writes report one byte less; the block is not taken
    int unstable_config = 0;       // next N configuration replies differ from the stored one (byte 3)
    int open_fail = 0;             // next N opens fail (hid_open_path returns null)
    int open_errno = 0;            // what an open fault fails with; 0: EIO (EACCES: a node not ours, even for root)
    bool never_return_after_reboot = false;  // a reboot unplugs the adapter for good
    int remove_after_reports = -1; // unplugged after N more reports (-1: never); stays away
    int slow_writes = 0;           // next N output reports are taken only slow_write_time after they come
    std::chrono::milliseconds slow_write_time{1500};
};

// The reports the adapter's report descriptor declares, in payload bytes
// (the report id not counted), all unnumbered. The system sizes what it
// sends by them: Windows pads a feature set to the feature length and an
// output report to the output length, and cuts one that is longer.
struct Reports {
    unsigned feature = 20;
    unsigned output = 64;
    unsigned input = 64;
    // 2: an input-only vendor collection comes before the adapter's (usage 3).
    unsigned collections = 1;
    // The hidraw node counts a feature get's reply without its report id
    // (Wine's hidraw backend adds one more on its own).
    bool feature_count_without_id = false;
};
constexpr unsigned kMaxReportBytes = 1024;

// What the adapter's own firmware may do where the tool is told nothing
// (the personalities of real adapters, in the manner of a quirk table). All
// off by default: the plain adapter.
struct Quirks {
    // At the reboot that installs the bootloader-updater image, the adapter
    // clears the install request (flags bits 0-1) it has acted on.
    bool clears_install_request = false;
    // At that reboot, fw_state becomes this value (-1: left alone).
    int rewrites_fw_state = -1;
    // Both keep the record's checksum as right (or as wrong) as it was.
    // A short last EEPROM block is stored whole, its 0xFF filler included.
    bool stores_filler = false;
    // After the last block of an EEPROM write the adapter commits it for this
    // long; a command meanwhile is ignored, and so are the data reports that
    // follow it (the host sees them taken). Each is listed as a refusal with
    // exchange_failed == false.
    std::chrono::milliseconds commit_time{0};
};

enum class Latency {
    Zero,          // answer at once
    UsbFullSpeed,  // a report or control transfer completes >= 1 ms after the previous one
};

// One line of the wire transcript.
struct TranscriptEntry {
    enum class Kind {
        Plug,        // device node appeared
        Unplug,      // device node removed
        Open,        // hid_open_path reached the node
        FeatureSet,  // HIDIOCSFEATURE: bytes = report sent (id first)
        FeatureGet,  // HIDIOCGFEATURE: bytes = report returned (id first)
        Write,       // output report: bytes = report sent (id first)
        Reboot,      // reboot command accepted
        Note,        // anything else worth a line (text)
    };
    Kind kind;
    std::chrono::nanoseconds time;  // since the model was created
    std::vector<uint8_t> bytes;
    long result = 0;                // what the system call returned
    int error = 0;                  // errno when result < 0
    std::string text;               // notes and refusal reasons
    size_t requested = 0;           // feature get: the length the host asked for
};

const char* kind_name(TranscriptEntry::Kind kind);
// "   12.345678 SET  21 00 05 00 ..." one line per entry.
std::string format_transcript(const std::vector<TranscriptEntry>& entries);

// A report the adapter did not accept (or a reboot it ignored).
struct Refusal {
    std::string reason;
    std::vector<uint8_t> report;
    bool exchange_failed = true;  // false for a report taken but ignored (wrong reboot guard)
};

// Outcome of one exchange, handed back to the attachment.
struct Exchange {
    long result = 0;       // system-call result: byte count or -1
    int error = 0;         // errno when result is -1
    std::vector<uint8_t> reply;  // feature get: bytes to copy back (id first)
    bool reboot = false;   // the adapter restarts: leave the bus now
    bool remove = false;   // the adapter is pulled: leave the bus for good
    std::chrono::milliseconds accept_after{0};  // output report: the adapter takes it this late
};

class AdapterModel {
public:
    AdapterModel();

    // --- configuration reply -------------------------------------------
    HIDSA_SYS_CONFIG config() const;
    void set_config(const HIDSA_SYS_CONFIG& cfg);
    // The 20 bytes of the reply as the adapter sends them.
    std::array<uint8_t, wire::config::kLen> config_bytes() const;
    void set_config_bytes(size_t offset, const std::vector<uint8_t>& bytes);
    void set_boot_ver(uint16_t v);
    void set_cfg_ver(uint8_t v);
    void set_fw_sector_num(uint16_t v);
    void set_fw_sector_size(uint16_t v);
    void set_hw_ver(uint8_t v);
    // Product code in bits 7-5 of hwVer, variant in bit 0.
    void set_product(unsigned code, bool variant);

    // --- EEPROM ---------------------------------------------------------
    std::vector<uint8_t> eeprom(unsigned addr = 0, unsigned len = kEepromSize) const;
    void set_eeprom(unsigned addr, const std::vector<uint8_t>& bytes);
    void fill_eeprom(uint8_t value);

    // --- application flash ----------------------------------------------
    std::vector<uint8_t> flash_received() const;  // bytes as sent (ciphertext in mode 0x03)
    std::vector<uint8_t> flash_plain() const;     // bytes as programmed
    void set_flash_plain(unsigned offset, const std::vector<uint8_t>& bytes);
    size_t flash_size() const;

    // --- behaviour --------------------------------------------------------
    Faults faults() const;
    void set_faults(const Faults& f);
    Latency latency() const;
    void set_latency(Latency l);
    Quirks quirks() const;
    void set_quirks(const Quirks& q);
    // Read by the attachment when it plugs the adapter in.
    Reports reports() const;
    void set_reports(const Reports& r);

    // --- observation ------------------------------------------------------
    std::vector<TranscriptEntry> transcript() const;
    std::string transcript_text() const;
    void clear_transcript();
    // Entries of one kind so far, without copying the transcript (for
    // polling "after N reports" from another thread).
    size_t transcript_count(TranscriptEntry::Kind kind) const;
    std::vector<Refusal> refusals() const;
    void clear_refusals();
    int reboots() const;          // reboots carried out
    bool bootloader_installed() const;
    // True once something persistent changed since the last call.
    bool take_dirty();

    // Runs after every report exchange, on the attachment's thread, before
    // the host's call returns: a test's fault or stop request then lands at
    // an exact exchange, however late the machine's load lets other threads
    // run. The hook must not plug or unplug the adapter. Null removes it;
    // removing waits for a hook that is running.
    void set_exchange_hook(std::function<void()> hook);
    // The attachment calls this after each exchange.
    void after_exchange();

    // --- state file -------------------------------------------------------
    bool save_state(const std::string& path) const;
    bool load_state(const std::string& path);

    // --- wire side (the attachment calls these) ---------------------------
    Exchange feature_set(const uint8_t* data, size_t len);
    Exchange feature_get(size_t request_len);
    Exchange output_report(const uint8_t* data, size_t len);
    // How long the adapter will take to accept the next output report.
    std::chrono::milliseconds next_write_delay() const;
    // The host gave up on the next output report before the adapter took
    // it, and cancelled it: it never arrives.
    void cancel_write();
    // hid_open_path reached the node; 0, or the errno of an open fault.
    int open();
    // The adapter restarts: pending transfers are lost; a bootloader-updater
    // image in the application area is installed when the system
    // configuration record asks for it.
    void power_cycle();
    void note(TranscriptEntry::Kind kind, std::string text = {});
    // Whether a reboot should bring the adapter back.
    bool returns_after_reboot() const;

private:
    enum class Pending { None, ConfigReply, ChecksumReply, EepromRead, EepromWrite, FlashWrite };

    void record_locked(TranscriptEntry::Kind kind, std::vector<uint8_t> bytes, long result, int error,
                       std::string text = {});
    Exchange refuse_locked(TranscriptEntry::Kind kind, const uint8_t* data, size_t len, std::string reason);
    // The reason to refuse a report that comes too soon after a command, or nothing.
    std::optional<std::string> too_soon_locked() const;
    Exchange command_locked(const uint8_t* data, size_t received);
    Exchange output_report_locked(const uint8_t* data, size_t len);
    // True while the adapter is still committing an EEPROM write.
    bool committing_locked() const;
    // The quirks' changes to the system record at the install reboot.
    void rewrite_record_at_install_locked();
    void ensure_flash_locked(unsigned sectors);
    bool count_report_locked();

    mutable std::mutex mutex_;
    // Apart from mutex_: the hook reads and changes the model.
    std::mutex hook_mutex_;
    std::function<void()> exchange_hook_;
    std::chrono::steady_clock::time_point epoch_;
    std::array<uint8_t, wire::config::kLen> config_{};
    std::array<uint8_t, kEepromSize> eeprom_{};
    std::vector<uint8_t> flash_received_;
    std::vector<uint8_t> flash_plain_;
    Faults faults_;
    Quirks quirks_;
    Reports reports_;
    Latency latency_ = Latency::Zero;
    std::vector<TranscriptEntry> transcript_;
    std::array<size_t, 8> kind_counts_{};
    std::vector<Refusal> refusals_;
    int reboots_ = 0;
    bool bootloader_installed_ = false;
    bool dirty_ = false;
    unsigned unstable_counter_ = 0;

    Pending pending_ = Pending::None;
    uint32_t pending_addr_ = 0;        // EEPROM address / flash offset of the next block
    uint32_t pending_remaining_ = 0;   // EEPROM bytes still to move
    uint32_t pending_blocks_ = 0;      // flash blocks still expected
    bool pending_enciphered_ = false;
    uint32_t pending_checksum_ = 0;
    // When the last command the adapter took was recorded.
    std::optional<std::chrono::nanoseconds> last_command_;
    // Until when the adapter commits its last EEPROM write (commit_time).
    std::optional<std::chrono::nanoseconds> committing_until_;
    // A command was ignored while committing: its data reports land nowhere.
    bool ignoring_data_ = false;
    // The length asked for by the feature get being served; goes with every
    // feature get into the transcript.
    size_t get_request_len_ = 0;
};

}  // namespace emu
