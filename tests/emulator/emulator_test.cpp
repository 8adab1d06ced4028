// The emulated adapter as seen through the real hidapi (hidraw backend): its
// enumeration, the kernel's report-count conventions, the adapter's protocol
// and its strictness, reboots, faults, latency and several adapters at once.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "emulator/emulated_adapter.h"
#include "support/raw_hid.h"
#include "tools/fwcipher/fw_cipher.h"

using namespace std::chrono_literals;
using emu::TranscriptEntry;
using Kind = emu::TranscriptEntry::Kind;
namespace wire = emu::wire;

namespace {

// On the stand-in HID library the system sizes every report by the lengths
// the adapter declares (Windows pads a short command or block, refuses a
// short get), so what hidraw would hand the adapter as it is never reaches it.
bool SystemSizesReports() { return emu::EmulatedAdapter::umockdev_dir().empty(); }

// Fixture for the tests that need one adapter with default options. GoogleTest builds a new
// fixture object for each test, so faults, quirks, memory contents and the transcript never carry
// over. The adapter member is constructed before SetUp runs and destroyed after the test body, so
// it is on the bus before hid_init and outlives the handles a test keeps in local variables.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hid_init(), 0); }

    rawhid::Handle open() {
        // The check is an EXPECT because an ASSERT returns without a value and so compiles only in
        // functions returning void. On failure the caller receives an empty handle, which is why
        // tests that open a second time after a reboot may assert on it again.
        rawhid::Handle h = rawhid::open_first();
        EXPECT_TRUE(h) << "adapter not opened";
        return h;
    }

    // Picks one kind of event out of the adapter's transcript, in recorded order. The result holds
    // copies, so traffic that follows does not change what a test has already collected.
    std::vector<TranscriptEntry> entries(Kind kind) const {
        std::vector<TranscriptEntry> out;
        for (auto& e : adapter.model().transcript())
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    emu::EmulatedAdapter adapter;
};

// Builds a recognisable image. Multiplying by 7 alone would repeat every 256 bytes; adding i >> 8
// shifts each page by one, so byte 0 is 0x00 while byte 256 is 256 * 7 + 1, cut to 0x01. A page
// stored in the wrong place therefore shows. The header goes in after the fill, which would
// otherwise overwrite it, and length must leave room for it.
std::vector<uint8_t> plain_image(fwcipher::ImageKind kind, uint16_t version, uint32_t length) {
    std::vector<uint8_t> plain(length);
    for (uint32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    fwcipher::put_header({kind, version, length}, plain.data());
    return plain;
}

// Sends a flash write of whole sectors through raw hidapi; false on the first failed report.
bool write_flash(hid_device* d, const std::vector<uint8_t>& bytes, unsigned sectors, unsigned char mode) {
    // The write starts at address 0 and announces its size in sectors, not bytes. A good send
    // returns 21: the report id byte and 20 bytes of command.
    if (rawhid::send(d, rawhid::memory(wire::memory::kTargetFlash, mode, 0, sectors)) != 21) return false;
    // The amount to send comes from the sector count and can exceed sectors * 4096, because the
    // sectors are not of one size. For 23 sectors the test below counts 22 * 64 + 512 = 1920
    // blocks, which is 122880 bytes, where 23 * 4096 would be 94208.
    size_t total = emu::flash_bytes_for_sectors(sectors);
    for (size_t off = 0; off < total; off += wire::kBlockLen) {
        uint8_t block[wire::kBlockLen];
        // Bytes past the end of the image go out as 0xFF, so the announced data phase is filled
        // completely even when the image is shorter than its sectors. Stopping early would leave
        // the adapter waiting for more blocks.
        for (size_t i = 0; i < wire::kBlockLen; ++i) block[i] = off + i < bytes.size() ? bytes[off + i] : 0xFF;
        if (rawhid::write_block(d, block, wire::kBlockLen) != 65) return false;
    }
    return true;
}

}  // namespace

// --- enumeration -----------------------------------------------------------

TEST_F(EmulatorTest, EnumeratesAsTheAdapterWithItsStrings) {
    // Takes the ids as plain numbers rather than from the wire constants, so a wrong constant in
    // the emulator cannot agree with itself here.
    hid_device_info* devs = hid_enumerate(0x1FC9, 0x0083);
    ASSERT_NE(devs, nullptr);
    // One adapter must give exactly one entry; a second interface or usage would appear as a next
    // element.
    EXPECT_EQ(devs->next, nullptr);
    EXPECT_EQ(devs->vendor_id, 0x1FC9);
    EXPECT_EQ(devs->product_id, 0x0083);
    EXPECT_EQ(std::string(devs->path), adapter.hidraw_path());
    EXPECT_EQ(std::wstring(devs->serial_number), L"RQ0000000001");
    EXPECT_EQ(std::wstring(devs->product_string), L"Ramsel-Q");
    EXPECT_EQ(devs->interface_number, 0);
    EXPECT_EQ(devs->usage_page, 0xFF00);
    hid_free_enumeration(devs);

    hid_device_info* others = hid_enumerate(0x1234, 0x5678);
    // hidapi answers null when nothing matches, and freeing a null list does nothing, so the call
    // below needs no guard.
    EXPECT_EQ(others, nullptr);
    hid_free_enumeration(others);
}

TEST_F(EmulatorTest, OpenIsRecordedAndAnOpenFaultFailsHidOpenPath) {
    // Arms two failing opens. The third must succeed, and the transcript must hold the failed
    // attempts as well, with negative results. Exactly three entries also means that listing the
    // paths is not recorded as an open, although it happens after the fault is armed.
    emu::Faults f;
    f.open_fail = 2;
    adapter.model().set_faults(f);
    auto path = rawhid::adapter_paths().at(0);
    EXPECT_EQ(hid_open_path(path.c_str()), nullptr);
    EXPECT_EQ(hid_open_path(path.c_str()), nullptr);
    rawhid::Handle h(hid_open_path(path.c_str()));
    EXPECT_TRUE(h);
    auto opens = entries(Kind::Open);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_LT(opens[0].result, 0);
    EXPECT_LT(opens[1].result, 0);
    EXPECT_EQ(opens[2].result, 0);
}

// --- the adapter's answers and the kernel's counts --------------------------

TEST_F(EmulatorTest, RepliesCountThePayloadPlusTheReportIdByte) {
    adapter.model().set_eeprom(100, {0xDE, 0xAD, 0xBE, 0xEF});
    // Request is the buffer size handed to hidapi, count the size it must report. The two differ
    // on purpose: a checksum asks for 21 and gets 4 bytes plus the id, 5 in all, and a
    // configuration read into 65 bytes still returns 21. The count follows the reply, not the
    // buffer.
    struct Case {
        const char* what;
        rawhid::Report command;
        size_t request;
        int count;  // what hidapi returns: payload + 1
    } cases[] = {
        {"configuration", rawhid::get_config(), 21, 21},
        {"checksum", rawhid::checksum(16), 21, 5},
        {"EEPROM block", rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeRead, 100, 4), 65, 65},
        {"configuration into a long buffer", rawhid::get_config(), 65, 21},
    };
    auto h = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round sends its command again, since a successful get uses up the waiting reply.
        ASSERT_EQ(rawhid::send(h.get(), c.command), 21);
        std::vector<unsigned char> reply;
        EXPECT_EQ(rawhid::get(h.get(), reply, c.request), c.count);
        EXPECT_EQ(reply[0], 0);
    }
    EXPECT_TRUE(adapter.model().refusals().empty());
}

TEST_F(EmulatorTest, ConfigurationReplyCarriesEverySettableField) {
    // Gives the fields different values with unequal high and low bytes, so a swapped field or
    // byte order cannot pass. For example bootVer 0x0123 must appear as 23 01 and fwSectorNum
    // 0x0405 as 05 04. The sizes add up to the report: 1 id byte, then 2 + 1 + 7 + 2 + 2 + 1 + 5 =
    // 20.
    HIDSA_SYS_CONFIG cfg{};
    cfg.bootVer = 0x0123;
    cfg.cfgVer = 0;
    std::iota(std::begin(cfg.reserved1), std::end(cfg.reserved1), uint8_t{0x31});
    cfg.fwSectorNum = 0x0405;
    cfg.fwSectorSize = 0x0607;
    cfg.hwVer = 0xC1;
    std::iota(std::begin(cfg.reserved2), std::end(cfg.reserved2), uint8_t{0x51});
    adapter.model().set_config(cfg);
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    std::vector<unsigned char> reply;
    ASSERT_EQ(rawhid::get(h.get(), reply, 21), 21);
    // Report id, then the fields in the adapter's order, little-endian.
    const std::vector<unsigned char> expected = {0x00, 0x23, 0x01, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                                 0x05, 0x04, 0x07, 0x06, 0xC1, 0x51, 0x52, 0x53, 0x54, 0x55};
    EXPECT_EQ(reply, expected);
    // Now the other direction: the struct handed out by the model must match the one put in byte
    // for byte, so a field lost or moved in the conversion shows here even if the wire bytes above
    // were right.
    HIDSA_SYS_CONFIG back = adapter.model().config();
    EXPECT_EQ(0, std::memcmp(&back, &cfg, sizeof cfg)) << "the tests' view does not survive the wire bytes";

    // Choosing a product replaces the hwVer set above, 0xC1, without another set_config.
    adapter.model().set_product(5, true);
    EXPECT_EQ(adapter.model().config().hwVer, 0xA1);
}

TEST_F(EmulatorTest, DefaultsAreABootloader24Ramsel) {
    // Other tests in this file lean on these defaults: 0x0204 is the version expected when no
    // bootloader was installed, and the 25 sectors make a request for 26 one too many. Changing a
    // default means changing those tests too.
    HIDSA_SYS_CONFIG cfg = adapter.model().config();
    EXPECT_EQ(cfg.bootVer, 0x0204);
    EXPECT_EQ(cfg.cfgVer, 1);
    EXPECT_EQ(cfg.fwSectorNum, 25);
    EXPECT_EQ(cfg.fwSectorSize, 4096);
    EXPECT_EQ(cfg.hwVer, 0xA0);
    EXPECT_GE(adapter.model().flash_size(), 0x2E000u);
}

TEST_F(EmulatorTest, EepromWriteStoresOnlyTheAnnouncedBytes) {
    // A snapshot of the whole chip, patched below with the two expected bytes. Comparing
    // everything catches a stray write anywhere, not just next to the target address.
    auto before = adapter.model().eeprom();
    auto h = open();
    // Announces 2 bytes at 3906, while the data report always carries 64. The other 62 are filler,
    // which an adapter without the stores_filler quirk must drop.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 3906, 2)), 21);
    uint8_t data[wire::kBlockLen];
    std::memset(data, 0x00, sizeof data);  // bytes past the count differ from the chip's
    data[0] = 0x12;
    data[1] = 0x34;
    ASSERT_EQ(rawhid::write_block(h.get(), data, 64), 65);
    auto after = adapter.model().eeprom();
    before[3906] = 0x12;
    before[3907] = 0x34;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(adapter.model().refusals().empty());
}

TEST_F(EmulatorTest, EepromReadAnswersOneBlockPerStarted64Bytes) {
    // 666 is deliberately not a multiple of 64: ten full blocks make 640 bytes and the remaining
    // 26 need an eleventh.
    std::vector<uint8_t> content(666);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13);
    adapter.model().set_eeprom(0, content);
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeRead, 0, 666)), 21);
    std::vector<uint8_t> got;
    for (int i = 0; i < 11; ++i) {
        std::vector<unsigned char> reply;
        ASSERT_EQ(rawhid::get(h.get(), reply, 65), 65) << "block " << i;
        // Skips the report id in front of each block; keeping it would shift the collected bytes
        // by one more with every block.
        got.insert(got.end(), reply.begin() + 1, reply.end());
    }
    // Eleven blocks bring 704 bytes, so the last 38 are filler of the final block and are cut
    // before comparing.
    got.resize(666);
    EXPECT_EQ(got, content);
    // The twelfth get finds nothing pending.
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 65), -1);
    ASSERT_EQ(adapter.model().refusals().size(), 1u);
}

TEST_F(EmulatorTest, EncipheredFlashWriteIsDecipheredAndChecksummed) {
    // 0x17000 is 94208 bytes, exactly 23 sectors of 4096. The last announced sector takes 512
    // blocks instead of 64, so write_flash adds 28672 bytes of 0xFF behind the image.
    auto plain = plain_image(fwcipher::ImageKind::Application, 0x0307, 0x17000);  // 23 sectors
    std::vector<uint8_t> cipher(plain.size());
    fwcipher::encipher(plain.data(), static_cast<uint32_t>(plain.size()), cipher.data());
    auto h = open();
    ASSERT_TRUE(write_flash(h.get(), cipher, 23, wire::memory::kModeWriteEnciphered));
    EXPECT_EQ(entries(Kind::Write).size(), 22u * 64 + 512);
    EXPECT_EQ(adapter.model().transcript_count(Kind::Write), 22u * 64 + 512);
    // The whole image travels under a single command; the 1920 blocks follow as data reports
    // without further feature reports.
    EXPECT_EQ(adapter.model().transcript_count(Kind::FeatureSet), 1u);

    // The model keeps two views of one write: the deciphered contents and the bytes as they
    // arrived. Both are longer than the image because of the fill, so the comparisons run over the
    // image's length only.
    auto programmed = adapter.model().flash_plain();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), programmed.begin()));
    auto received = adapter.model().flash_received();
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), received.begin()));
    // The fill of the last sector arrives as sent (and is deciphered like the rest).
    EXPECT_EQ(received[0x17000], 0xFF);
    EXPECT_EQ(received.size(), programmed.size());

    // The checksum covers the length given in the command, here the image without its fill, and
    // must be taken over the deciphered bytes to match the value computed from plain. The reply is
    // the id and four bytes.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::checksum(static_cast<uint32_t>(plain.size()))), 21);
    std::vector<unsigned char> reply;
    ASSERT_EQ(rawhid::get(h.get(), reply, 21), 5);
    EXPECT_EQ(wire::get_u32(reply.data() + 1), fwcipher::checksum(plain.data(), static_cast<uint32_t>(plain.size())));
    EXPECT_TRUE(adapter.model().refusals().empty());
}

TEST_F(EmulatorTest, PlainFlashWriteIsProgrammedAsSent) {
    // One sector of a constant byte sent in the plain write mode: the contents must equal what was
    // sent, so no deciphering may happen in this mode.
    std::vector<uint8_t> bytes(4096, 0x5C);
    auto h = open();
    ASSERT_TRUE(write_flash(h.get(), bytes, 1, wire::memory::kModeWrite));
    auto programmed = adapter.model().flash_plain();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), programmed.begin()));
    EXPECT_EQ(programmed[4096], 0xFF);
}

// --- strictness --------------------------------------------------------------

TEST_F(EmulatorTest, MalformedCommandReportsAreRefusedAndRecorded) {
    // Takes the report by value, so every case starts from a well-formed command and differs from
    // it in one byte.
    auto with = [](rawhid::Report r, size_t at, unsigned char v) {
        r[at] = v;
        return r;
    };
    // The reports are vectors because two of them have lengths no rawhid::Report has. Some limits
    // are missed narrowly: 4000 + 97 ends at 4097, and 26 sectors is one over the default 25. The
    // address 0xFFFFFFF0 plus 32 wraps to 16 in 32 bits, so a range check that simply adds the two
    // would let it through.
    struct Case {
        const char* what;
        std::vector<unsigned char> report;
    } cases[] = {
        {"20 bytes", {0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"22 bytes", std::vector<unsigned char>(22, 0)},
        {"unknown code", {0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"byte 3 set", [&] { auto r = with(rawhid::get_config(), 3, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"byte 5 set", [&] { auto r = with(rawhid::checksum(4), 5, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"config with a field", [&] { auto r = with(rawhid::get_config(), 6, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"byte past memory fields", [&] { auto r = with(rawhid::memory(2, 0, 0, 4), 18, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"byte past reboot fields", [&] { auto r = with(rawhid::reboot(wire::kRebootGuard), 11, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"wrong length byte", [&] { auto r = with(rawhid::memory(2, 0, 0, 4), 2, 0x0F); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"EEPROM past the chip", [&] { auto r = rawhid::memory(2, 0, 4000, 97); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"EEPROM address past the chip", [&] { auto r = rawhid::memory(2, 1, 0xFFFFFFF0u, 32); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"flash read", [&] { auto r = rawhid::memory(1, 0, 0, 1); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"flash beyond fwSectorNum", [&] { auto r = rawhid::memory(1, 3, 0, 26); return std::vector<unsigned char>(r.begin(), r.end()); }()},
        {"checksum past the flash", [&] { auto r = rawhid::checksum(0x100000); return std::vector<unsigned char>(r.begin(), r.end()); }()},
    };
    auto h = open();
    // Counts the refusals expected so far. Skipped cases do not raise it, and comparing the total
    // after every report shows that each one adds exactly one entry.
    size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.report.size() != 21 && SystemSizesReports()) continue;  // padded or cut to 21 on the way
        // Calls hidapi directly, since the length is part of what is tested here. The host must
        // see the failure itself, and the record must hold the report exactly as sent, id byte
        // included.
        EXPECT_EQ(hid_send_feature_report(h.get(), c.report.data(), c.report.size()), -1);
        auto refusals = adapter.model().refusals();
        ASSERT_EQ(refusals.size(), ++refused);
        EXPECT_TRUE(refusals.back().exchange_failed);
        EXPECT_EQ(refusals.back().report, c.report);
    }
    // Nothing of it left a reply or data phase behind.
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), -1);
    // The list includes memory writes, so a refused one must not have opened a data phase: a block
    // sent now has to fail as well.
    uint8_t block[64] = {};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1);
}

// The tool asks for at least 21 bytes in every feature get; a shorter
// request is refused and leaves the reply waiting. Every get's request
// length is on record.
TEST_F(EmulatorTest, FeatureGetsAskingForFewerThan21BytesAreRefused) {
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::checksum(16)), 21);
    std::vector<unsigned char> reply;
    // None of these may consume the checksum reply, which the get of 21 bytes below still has to
    // find. That one returns 5, so the rule is about the size asked for, not the size of the
    // answer.
    for (size_t request : {1, 5, 20}) EXPECT_EQ(rawhid::get(h.get(), reply, request), -1) << request << " bytes";
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), 5) << "the reply did not wait";

    std::vector<size_t> requested;
    for (const auto& e : entries(Kind::FeatureGet)) requested.push_back(e.requested);
    // Where the system refuses them itself, they never reach the adapter.
    if (SystemSizesReports()) {
        // Only the request of 21 got as far as the adapter here, so it is the only one on record
        // and nothing was refused.
        EXPECT_EQ(requested, (std::vector<size_t>{21}));
        EXPECT_TRUE(adapter.model().refusals().empty());
        return;
    }
    EXPECT_EQ(requested, (std::vector<size_t>{1, 5, 20, 21}));
    auto refusals = adapter.model().refusals();
    ASSERT_EQ(refusals.size(), 3u);
    for (const auto& r : refusals) EXPECT_TRUE(r.exchange_failed) << r.reason;
    // The transcript line gives the result, the error text and the requested length, so the
    // refused request for 5 bytes can be told from those for 1 and 20.
    EXPECT_NE(adapter.model().transcript_text().find("-1 (Broken pipe) of 5  # refused"), std::string::npos)
        << adapter.model().transcript_text();
}

// The adapter acts on a command before it takes the next report: a report
// that comes less than 2 ms after a command it took is refused and recorded,
// and the command's work survives it (the same report 2 ms later goes
// through). A scheduler may delay the hurried report past 2 ms now and then;
// such a report must be taken, and another try is made.
TEST_F(EmulatorTest, ReportsHardOnACommandAreRefused) {
    namespace m = wire::memory;
    uint8_t block[wire::kBlockLen] = {0x5A};
    std::vector<unsigned char> reply;
    // Pairs a command with the report sent right behind it. The three cases cover a get, a data
    // report and another command, so the waiting rule is checked for every kind of report the
    // tests send.
    struct Case {
        const char* what;
        rawhid::Report command;
        std::function<int(hid_device*)> report;
        int taken;  // what the report returns once the adapter is ready
    } cases[] = {
        {"reply", rawhid::get_config(), [&](hid_device* d) { return rawhid::get(d, reply, 21); }, 21},
        {"data report", rawhid::memory(m::kTargetEeprom, m::kModeWrite, 40, 1),
         [&](hid_device* d) { return rawhid::write_block(d, block, 1); }, 65},
        {"command", rawhid::memory(m::kTargetEeprom, m::kModeRead, 0, 0),
         [](hid_device* d) { return rawhid::send(d, rawhid::checksum(4)); }, 21},
    };
    auto h = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool refused = false;
        for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
            // Lets the previous round settle first; otherwise the command itself could be the
            // report that comes too early, and its own send would fail.
            std::this_thread::sleep_for(wire::kCommandSettle);
            // With both logs empty, the transcript must afterwards hold exactly two entries, the
            // command and the hurried report, whose times can then be compared.
            adapter.model().clear_transcript();
            adapter.model().clear_refusals();
            // Goes straight to hidapi, so no helper code runs between the command and the report
            // that is meant to chase it.
            ASSERT_EQ(hid_send_feature_report(h.get(), c.command.data(), c.command.size()), 21);
            refused = c.report(h.get()) == -1;
            const auto wire_log = adapter.model().transcript();
            ASSERT_EQ(wire_log.size(), 2u) << adapter.model().transcript_text();
            if (!refused) {
                // A report that was taken is acceptable only if the thread really was delayed. The
                // adapter's own timestamps decide, not a clock read in this thread, whose delays
                // are the reason for the retries.
                EXPECT_GE(wire_log[1].time - wire_log[0].time, wire::kCommandSettle) << "taken too soon";
            }
        }
        ASSERT_TRUE(refused) << "no report came within 2 ms of its command in five tries";
        std::vector<emu::Refusal> hurried;
        // Filters by reason, so that entries of another kind from the same attempt do not count as
        // hurried reports.
        for (const auto& r : adapter.model().refusals())
            if (r.reason.find("after a command") != std::string::npos) hurried.push_back(r);
        ASSERT_EQ(hurried.size(), 1u);
        EXPECT_TRUE(hurried[0].exchange_failed);
        std::this_thread::sleep_for(wire::kCommandSettle);
        // The same report sent after the pause must succeed without the command being repeated,
        // which shows that the refusal left the command's reply or data phase intact.
        EXPECT_EQ(c.report(h.get()), c.taken);
    }
    // The data report of the second case did reach the chip, though its first attempt was refused.
    EXPECT_EQ(adapter.model().eeprom(40, 1), std::vector<uint8_t>{0x5A});
}

TEST_F(EmulatorTest, UnexpectedOrMisshapenDataReportsAreRefused) {
    auto h = open();
    uint8_t block[64] = {};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1) << "no write pending";
    // Opens a write of exactly one block. The misshapen reports and the get that follow must not
    // use it up, so the full block at the end is still accepted.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 64)), 21);
    unsigned char short_report[64] = {};
    // Padded to the 65-byte report where the system sizes reports.
    if (!SystemSizesReports()) {
        EXPECT_EQ(hid_write(h.get(), short_report, sizeof short_report), -1) << "64-byte report";
    }
    unsigned char numbered[65] = {1};
    EXPECT_EQ(hid_write(h.get(), numbered, sizeof numbered), -1) << "report id 1";
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 65), -1) << "get during a write";
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 65) << "the write is still open";
    // On hidraw four attempts are refused: the block without a write, the 64-byte report, report
    // id 1 and the get. Where the system sizes reports the second is not sent, which leaves three.
    EXPECT_EQ(adapter.model().refusals().size(), SystemSizesReports() ? 3u : 4u);
}

TEST_F(EmulatorTest, ACommandThatCutsADataPhaseShortIsRecorded) {
    auto h = open();
    // Announces 128 bytes, two blocks, and sends one, so the next command arrives while a block is
    // still owed.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 128)), 21);
    uint8_t block[64] = {};
    ASSERT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    // The adapter starts over with the new command ...
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), 21);
    // ... but the lost block is on record.
    auto refusals = adapter.model().refusals();
    ASSERT_EQ(refusals.size(), 1u);
    // Not a failed exchange: the host saw its command succeed, and only the adapter's record tells
    // that data was lost.
    EXPECT_FALSE(refusals[0].exchange_failed);
}

// --- reboot ------------------------------------------------------------------

TEST_F(EmulatorTest, RebootActsOnlyOnTheGuardAndAction) {
    auto h = open();
    // One flipped guard bit, then the right guard with another action. Both sends return 21
    // because the report itself is well formed; what is ignored is its content, so the refusals
    // carry exchange_failed false and the adapter stays plugged.
    EXPECT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard ^ 1)), 21);
    EXPECT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard, 0x02)), 21);
    EXPECT_TRUE(adapter.plugged());
    EXPECT_EQ(adapter.model().reboots(), 0);
    auto refusals = adapter.model().refusals();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_FALSE(refusals[0].exchange_failed);
    // The link still works.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), 21);
}

TEST_F(EmulatorTest, RebootLeavesTheBusAndComesBackWithTheSameIds) {
    adapter.set_absence_time(300ms);
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard)), 21);
    // The handle is dead at once ...
    std::vector<unsigned char> reply;
    // errno is cleared first, so an ENODEV left over from an earlier call cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), -1);
    EXPECT_EQ(errno, ENODEV);
    // ... the node goes, and comes back (the absence itself is read off the
    // transcript below: a short one may be over before this thread looks).
    ASSERT_TRUE(adapter.wait_plugs(2, 60s));
    auto again = open();
    ASSERT_TRUE(again);
    ASSERT_EQ(rawhid::send(again.get(), rawhid::get_config()), 21);
    EXPECT_EQ(rawhid::get(again.get(), reply, 21), 21);
    // The old fd stays dead after the replug.
    errno = 0;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(adapter.model().reboots(), 1);

    // Reduces the transcript to bus events, which must be exactly plug, reboot, unplug, plug.
    // Index 1 is then the reboot and index 3 the return, and their distance is the absence
    // measured by the adapter itself.
    std::vector<emu::TranscriptEntry> bus;
    std::vector<Kind> kinds;
    for (auto& e : adapter.model().transcript())
        if (e.kind == Kind::Plug || e.kind == Kind::Unplug || e.kind == Kind::Reboot) {
            bus.push_back(e);
            kinds.push_back(e.kind);
        }
    ASSERT_EQ(kinds, (std::vector<Kind>{Kind::Plug, Kind::Reboot, Kind::Unplug, Kind::Plug}));
    EXPECT_GE(bus[3].time - bus[1].time, 300ms) << "back before the absence time was over";
}

TEST_F(EmulatorTest, AnAdapterThatNeverReturnsStaysOffTheBus) {
    adapter.set_absence_time(50ms);
    // Changes one fault in the current set and puts it back, leaving the others as they were.
    auto f = adapter.model().faults();
    f.never_return_after_reboot = true;
    adapter.model().set_faults(f);
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard)), 21);
    ASSERT_TRUE(adapter.wait_plugged(false, 60s));
    EXPECT_TRUE(rawhid::adapter_paths().empty());
    // Six times the absence without a return (the node can be seen gone only
    // here: the test above cannot catch a short absence for sure).
    EXPECT_FALSE(adapter.wait_plugged(true, 300ms));
    EXPECT_TRUE(adapter.model().transcript_text().find("does not come back after the reboot") != std::string::npos);
}

TEST_F(EmulatorTest, StaleHandleAfterUnplugGetsENODEV) {
    // Opened before the unplug and kept through the replug. The handle belongs to the old
    // connection, so sends fail even once the adapter is listed again; a program has to open it
    // anew.
    auto h = open();
    adapter.unplug();
    EXPECT_TRUE(rawhid::adapter_paths().empty());
    errno = 0;
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), -1);
    EXPECT_EQ(errno, ENODEV);
    uint8_t block[64] = {};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1);
    adapter.plug();
    EXPECT_EQ(rawhid::adapter_paths().size(), 1u);
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), -1);
    // The failed calls were answered for a missing device and never judged by the adapter, so they
    // do not count as protocol refusals.
    EXPECT_TRUE(adapter.model().refusals().empty());
}

struct BootloaderCase {
    const char* what;
    uint8_t flags;
    fwcipher::ImageKind image;
    uint16_t boot_ver_after;
};

// GoogleTest finds this by its name and prints a failing parameter as its label instead of a dump
// of bytes.
void PrintTo(const BootloaderCase& c, std::ostream* os) { *os << c.what; }

// Combines the fixture with GoogleTest's parameter access, so each case runs with an adapter of
// its own.
class BootloaderInstall : public EmulatorTest, public ::testing::WithParamInterface<BootloaderCase> {};

TEST_P(BootloaderInstall, AtRebootOnlyWithBothFlagsAndAnUpdaterImage) {
    const auto& c = GetParam();
    adapter.set_absence_time(20ms);
    // 0x4000 bytes are 4 sectors of 4096. The image's version 0x0205 differs from the default
    // bootloader's 0x0204, so the configuration reply after the reboot tells whether it was
    // installed.
    auto plain = plain_image(c.image, 0x0205, 0x4000);
    std::vector<uint8_t> cipher(plain.size());
    fwcipher::encipher(plain.data(), 0x4000, cipher.data());
    adapter.model().set_eeprom(emu::kSysCfgAddr + emu::kSysCfgFlagsOffset, {c.flags});
    auto h = open();
    ASSERT_TRUE(write_flash(h.get(), cipher, 4, wire::memory::kModeWriteEnciphered));
    ASSERT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard)), 21);
    ASSERT_TRUE(adapter.wait_plugs(2, 60s));
    auto again = open();
    ASSERT_EQ(rawhid::send(again.get(), rawhid::get_config()), 21);
    std::vector<unsigned char> reply;
    ASSERT_EQ(rawhid::get(again.get(), reply, 21), 21);
    EXPECT_EQ(wire::get_u16(reply.data() + 1), c.boot_ver_after);
    // The model's own flag must agree with the version read over the wire; the expected value
    // follows from the same column of the table.
    EXPECT_EQ(adapter.model().bootloader_installed(), c.boot_ver_after == 0x0205);
}

// Each failing case lacks one condition. 0x01 and 0x02 set one flag with the right image; 0xFF
// sets both flags but comes with an application image, so the image kind alone must prevent the
// install. GoogleTest builds test names from the labels, hence no spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Flags, BootloaderInstall,
    ::testing::Values(BootloaderCase{"BothFlagsUpdater", 0x03, fwcipher::ImageKind::BootloaderUpdater, 0x0205},
                      BootloaderCase{"Bit0Only", 0x01, fwcipher::ImageKind::BootloaderUpdater, 0x0204},
                      BootloaderCase{"Bit1Only", 0x02, fwcipher::ImageKind::BootloaderUpdater, 0x0204},
                      BootloaderCase{"ApplicationImage", 0xFF, fwcipher::ImageKind::Application, 0x0204}),
    [](const auto& info) { return std::string(info.param.what); });

// --- personalities -----------------------------------------------------------

// At the reboot that installs the updater, an adapter may clear the request it
// has acted on and set fw_state its own way, keeping the record's sum as it
// was: right stays right.
TEST_F(EmulatorTest, AtTheInstallRebootTheQuirksRewriteTheRecordWithItsSumKept) {
    struct Case {
        const char* name;
        emu::Quirks quirks;
        uint8_t flags_after, fw_state_after;
    };
    // Quirks not named keep their defaults. The last case rewrites fw_state to 0, which must count
    // as a request to rewrite and not as the quirk being off: the stored 2 has to become 0.
    const Case cases[] = {
        {"plain", {}, 0x03, 2},
        {"clears the request", {.clears_install_request = true}, 0x00, 2},
        {"rewrites fw_state", {.rewrites_fw_state = 7}, 0x03, 7},
        {"both", {.clears_install_request = true, .rewrites_fw_state = 0}, 0x00, 0},
    };
    adapter.set_absence_time(20ms);
    auto plain = plain_image(fwcipher::ImageKind::BootloaderUpdater, 0x0205, 0x4000);
    std::vector<uint8_t> cipher(plain.size());
    fwcipher::encipher(plain.data(), 0x4000, cipher.data());
    // Adds up as many bytes as the record's length byte says, from the start of the summed part,
    // and keeps 16 bits. It serves both to make a right record and to check the one found after
    // the reboot.
    const auto sum = [](const std::vector<uint8_t>& r) {
        unsigned s = 0;
        for (unsigned i = emu::kSysCfgSumStart; i < emu::kSysCfgSumStart + r[emu::kSysCfgLengthOffset]; ++i) s += r[i];
        return static_cast<uint16_t>(s);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the record anew for each case, since the quirks may have changed the previous
        // one. The sum is written last, once the fields are in place. The 0x55 at 40 is a marker
        // that must come through the rewrite untouched.
        std::vector<uint8_t> rec(emu::kSysCfgLen, 0);
        rec[emu::kSysCfgLengthOffset] = 59;
        rec[emu::kSysCfgFlagsOffset] = 0x03;
        rec[emu::kSysCfgFwStateOffset] = 2;
        rec[40] = 0x55;
        wire::put_u16(rec.data() + emu::kSysCfgCrcOffset, sum(rec));
        adapter.model().set_eeprom(emu::kSysCfgAddr, rec);
        adapter.model().set_quirks(c.quirks);
        // The adapter lives through all the cases, so its plug count keeps growing; the return is
        // one more than the count before this reboot, not a fixed 2.
        const unsigned plugs = adapter.plugs();
        auto h = open();
        ASSERT_TRUE(write_flash(h.get(), cipher, 4, wire::memory::kModeWriteEnciphered));
        ASSERT_EQ(rawhid::send(h.get(), rawhid::reboot(wire::kRebootGuard)), 21);
        ASSERT_TRUE(adapter.wait_plugs(plugs + 1, 60s));
        const auto after = adapter.model().eeprom(emu::kSysCfgAddr, emu::kSysCfgLen);
        EXPECT_EQ(after[emu::kSysCfgFlagsOffset], c.flags_after);
        EXPECT_EQ(after[emu::kSysCfgFwStateOffset], c.fw_state_after);
        EXPECT_EQ(wire::get_u16(after.data() + emu::kSysCfgCrcOffset), sum(after)) << "the sum is no longer right";
        EXPECT_EQ(after[40], 0x55);
    }
}

// A short block's filler: stored only by the adapter that stores it, and
// never past the chip's end.
TEST_F(EmulatorTest, AnAdapterThatStoresFillerStoresTheWholeBlock) {
    for (bool stores : {false, true}) {
        SCOPED_TRACE(stores ? "stores filler" : "ignores filler");
        // 0x11 differs from both the data and the 0xFF filler, so every byte checked below shows
        // whether it was left alone, written or overwritten with filler.
        adapter.model().fill_eeprom(0x11);
        adapter.model().set_quirks({.stores_filler = stores});
        auto h = open();
        // The second address lies 4 bytes before the end: 2 bytes of data and 2 of filler still
        // fit, and the remaining 60 bytes of the block fall past the chip.
        for (uint32_t addr : {100u, static_cast<uint32_t>(emu::kEepromSize) - 4}) {
            ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, addr, 2)),
                      21);
            uint8_t block[wire::kBlockLen];
            std::memset(block, 0xFF, sizeof block);
            block[0] = 0x12;
            block[1] = 0x34;
            // Longer than the 2 ms the adapter needs after a command, so the block is not refused
            // for coming too early.
            std::this_thread::sleep_for(3ms);
            ASSERT_EQ(rawhid::write_block(h.get(), block, 64), 65);
            std::this_thread::sleep_for(3ms);
        }
        const auto e = adapter.model().eeprom();
        EXPECT_EQ(e[100], 0x12);
        EXPECT_EQ(e[101], 0x34);
        EXPECT_EQ(e[102], stores ? 0xFF : 0x11);
        // The block sent to 100 covers 100 to 163. Byte 163 is its last and follows the quirk; 164
        // is the first beyond it and must keep 0x11 either way.
        EXPECT_EQ(e[163], stores ? 0xFF : 0x11);
        EXPECT_EQ(e[164], 0x11);
        EXPECT_EQ(e[emu::kEepromSize - 2], stores ? 0xFF : 0x11);
        EXPECT_TRUE(adapter.model().refusals().empty());
    }
}

// While it commits an EEPROM write the adapter ignores a command and the data
// reports after it, without the host seeing a failure; after the commit time
// it takes commands again. Each ignored report is listed.
TEST_F(EmulatorTest, ACommandDuringTheCommitTimeIsIgnoredAndListed) {
    adapter.model().fill_eeprom(0x11);
    adapter.model().set_quirks({.commit_time = 1s});
    auto h = open();
    uint8_t block[wire::kBlockLen];
    std::memset(block, 0x22, sizeof block);
    // Expects full success from both calls on every use, including the one that is ignored: the
    // host gets no sign that the write was lost.
    const auto write_two = [&](uint32_t addr) {
        EXPECT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, addr, 2)),
                  21);
        std::this_thread::sleep_for(3ms);
        EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    };
    write_two(0);
    std::this_thread::sleep_for(3ms);
    write_two(10);  // within the commit time: lands nowhere
    // The first write changed bytes 0 and 1; bytes 10 and 11 still hold the fill, although the
    // second write reported success.
    EXPECT_EQ(adapter.model().eeprom(0, 12), (std::vector<uint8_t>{0x22, 0x22, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                                  0x11, 0x11, 0x11, 0x11}));
    const auto refusals = adapter.model().refusals();
    // The ignored write leaves two entries, one for its command and one for the block after it,
    // neither counted as a failed exchange.
    ASSERT_EQ(refusals.size(), 2u);
    for (const auto& r : refusals) EXPECT_FALSE(r.exchange_failed) << r.reason;
    adapter.model().clear_refusals();
    // A little more than the commit time of 1 s. The same write to 10 must then be stored, which
    // shows that it was the timing and not the address that mattered.
    std::this_thread::sleep_for(1100ms);
    write_two(10);
    EXPECT_EQ(adapter.model().eeprom(10, 2), (std::vector<uint8_t>{0x22, 0x22}));
    EXPECT_TRUE(adapter.model().refusals().empty());
}

// How the system lists one adapter: once, twice under one path (two
// top-level usages), or once per HID interface; every listing answers.
TEST(EmulatorListing, OneAdapterListedOnceTwiceOrPerInterface) {
    // Not run in the fixture, whose own adapter would be listed next to the one made for each
    // case; hid_init therefore has to be called here.
    ASSERT_EQ(hid_init(), 0);
    struct Case {
        const char* name;
        emu::Listing listing;
        size_t listed, paths;
    };
    // Windows gives each top-level collection a path of its own; hidraw one node.
    const size_t usage_paths = SystemSizesReports() ? 2 : 1;
    // Listed counts the entries and paths the distinct paths among them. With two usages on hidraw
    // that is 2 and 1, both entries naming one node; with two interfaces it is 2 and 2.
    for (const Case& c : {Case{"once", emu::Listing::Once, 1, 1},
                          Case{"two usages", emu::Listing::TwoUsages, 2, usage_paths},
                          Case{"two interfaces", emu::Listing::TwoInterfaces, 2, 2}}) {
        SCOPED_TRACE(c.name);
        // Made inside the loop and gone at the end of the round, so every case finds a single
        // adapter on the bus.
        emu::EmulatedAdapter a(emu::AdapterOptions{.listing = c.listing});
        hid_device_info* devs = hid_enumerate(wire::kVendorId, wire::kProductId);
        std::vector<std::string> listed;
        // The paths are copied into strings because the list that owns them is freed on the next
        // line.
        for (const hid_device_info* d = devs; d; d = d->next) listed.push_back(d->path);
        hid_free_enumeration(devs);
        ASSERT_EQ(listed.size(), c.listed);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), c.paths);
        EXPECT_EQ(listed.front(), a.hidraw_path());
        for (const std::string& path : std::set<std::string>(listed.begin(), listed.end())) {
            rawhid::Handle h(hid_open_path(path.c_str()));
            ASSERT_TRUE(h) << path;
            if (c.listing == emu::Listing::TwoUsages && path != a.hidraw_path()) {
                // Its own path on Windows: a collection of input reports alone.
                EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), -1);
                continue;
            }
            ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
            std::vector<unsigned char> reply;
            EXPECT_EQ(rawhid::get(h.get(), reply, 21), 21);
        }
        EXPECT_TRUE(a.model().refusals().empty());
    }
}

// --- faults ------------------------------------------------------------------

TEST_F(EmulatorTest, GetFaultsStrikeNTimesAndKeepTheReply) {
    // The get fails twice, then returns one byte too few, 20 instead of 21, and then works. The
    // fourth get still finds the answer to the single command sent, so none of the faulty gets may
    // consume it.
    emu::Faults f;
    f.get_fail = 2;
    f.get_wrong_length = 1;
    adapter.model().set_faults(f);
    auto h = open();
    ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    std::vector<unsigned char> reply;
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), -1);
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), -1);
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), 20);
    EXPECT_EQ(rawhid::get(h.get(), reply, 21), 21);
    EXPECT_EQ(wire::get_u16(reply.data() + 1), 0x0204);
    EXPECT_TRUE(adapter.model().refusals().empty());
}

TEST_F(EmulatorTest, SendAndWriteFaultsDoNotTakeTheReport) {
    // One failure and one short count for sends, and the same for writes. A short count, 20 of 21
    // or 64 of 65, also means that the adapter did not take the report, so the caller has to send
    // it again.
    emu::Faults f;
    f.send_fail = 1;
    f.send_short = 1;
    f.write_fail = 1;
    f.write_short = 1;
    adapter.model().set_faults(f);
    auto h = open();
    auto command = rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 10, 1);
    EXPECT_EQ(rawhid::send(h.get(), command), -1);
    EXPECT_EQ(rawhid::send(h.get(), command), 20);
    EXPECT_EQ(rawhid::send(h.get(), command), 21);
    uint8_t block[64] = {0x77};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1);
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 64);
    // Still erased after the failed and the short write; the byte changes only once a write
    // reports the full 65.
    EXPECT_EQ(adapter.model().eeprom(10, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    EXPECT_EQ(adapter.model().eeprom(10, 1), std::vector<uint8_t>{0x77});
    EXPECT_TRUE(adapter.model().refusals().empty());
}

TEST_F(EmulatorTest, UnstableConfigurationGivesNDifferingAnswers) {
    // The first two answers must differ from each other as well as from the steady one; two equal
    // wrong answers would deceive a reader that accepts a value once it has seen it twice.
    emu::Faults f;
    f.unstable_config = 2;
    adapter.model().set_faults(f);
    auto h = open();
    std::vector<std::vector<unsigned char>> answers;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
        std::vector<unsigned char> reply;
        ASSERT_EQ(rawhid::get(h.get(), reply, 21), 21);
        answers.push_back(reply);
    }
    EXPECT_NE(answers[0], answers[2]);
    EXPECT_NE(answers[1], answers[2]);
    EXPECT_NE(answers[0], answers[1]);
    EXPECT_EQ(answers[2], answers[3]);
}

TEST_F(EmulatorTest, RemovalInTheMiddleOfATransfer) {
    emu::Faults f;
    f.remove_after_reports = 3;  // the command and two blocks get through
    adapter.model().set_faults(f);
    auto h = open();
    // Announces 256 bytes, four blocks. The command and two blocks use up the three reports, so
    // the third block meets a device that is gone.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 256)), 21);
    uint8_t block[64] = {0x42};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    errno = 0;
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1);
    EXPECT_EQ(errno, ENODEV);
    ASSERT_TRUE(adapter.wait_plugged(false, 60s));
    // Unlike after a reboot, the adapter does not come back by itself.
    EXPECT_FALSE(adapter.wait_plugged(true, 200ms));
    // Byte 64 starts the second block, which arrived, and byte 128 the third, which did not. What
    // was taken before the removal stays in the chip.
    EXPECT_EQ(adapter.model().eeprom(64, 1), std::vector<uint8_t>{0x42});
    EXPECT_EQ(adapter.model().eeprom(128, 1), std::vector<uint8_t>{0xFF});
}

// --- latency -----------------------------------------------------------------

TEST_F(EmulatorTest, FullSpeedLatencyPacesReportsOneMillisecondApart) {
    adapter.model().set_latency(emu::Latency::UsbFullSpeed);
    auto h = open();
    // 20 * 64 = 1280 bytes, so the whole run of blocks belongs to one command and no other report
    // comes between them.
    ASSERT_EQ(rawhid::send(h.get(), rawhid::memory(wire::memory::kTargetEeprom, wire::memory::kModeWrite, 0, 20 * 64)), 21);
    uint8_t block[64] = {};
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rawhid::write_block(h.get(), block, 64), 65);
    auto writes = entries(Kind::Write);
    ASSERT_EQ(writes.size(), 20u);
    // On the wire: a report is noted as it arrives and held until its slot,
    // so the next arrives at least 1 ms after the one before it was noted.
    for (size_t i = 2; i < writes.size(); ++i)
        EXPECT_GE(writes[i].time - writes[i - 2].time, 1ms) << "report " << i;
    // Twenty reports have 19 gaps. One of them may be short, as the loop above allows by comparing
    // reports two apart, which leaves 18 ms.
    EXPECT_GE(writes.back().time - writes.front().time, 18ms);
}

// --- several adapters ----------------------------------------------------------

TEST(EmulatorBus, TwoAdaptersEnumerateInPortOrder) {
    // The adapter on the higher port is made first, so order of creation and order of ports
    // disagree. The adapter on port 3 must still be listed before the one on port 7.
    ASSERT_EQ(hid_init(), 0);
    emu::AdapterOptions second_opts;
    second_opts.port = 7;
    second_opts.serial = "SECOND";
    emu::EmulatedAdapter second(second_opts);
    emu::AdapterOptions first_opts;
    first_opts.port = 3;
    first_opts.serial = "FIRST";
    emu::EmulatedAdapter first(first_opts);
    EXPECT_NE(first.hidraw_path(), second.hidraw_path());

    auto paths = rawhid::adapter_paths();
    ASSERT_EQ(paths.size(), 2u);
    rawhid::Handle h(hid_open_path(paths[0].c_str()));
    ASSERT_TRUE(h);
    ASSERT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
    // Counts the commands an adapter received. After one send through the first listed path the
    // counts must be 1 and 0, which shows where the path really leads and that the two do not
    // share traffic.
    auto count_sets = [](const emu::EmulatedAdapter& a) {
        int n = 0;
        for (auto& e : a.model().transcript()) n += e.kind == Kind::FeatureSet;
        return n;
    };
    EXPECT_EQ(count_sets(first), 1);
    EXPECT_EQ(count_sets(second), 0);
    EXPECT_EQ(paths[0], first.hidraw_path());

    first.unplug();
    EXPECT_EQ(rawhid::adapter_paths(), std::vector<std::string>{second.hidraw_path()});
}

TEST(EmulatorBus, ReplugKeepsTheNodeName) {
    ASSERT_EQ(hid_init(), 0);
    emu::EmulatedAdapter adapter;
    std::string before = adapter.hidraw_path();
    // Several rounds, since a node number that moved on with every plug would show only after a
    // replug.
    for (int i = 0; i < 3; ++i) adapter.replug();
    EXPECT_EQ(adapter.hidraw_path(), before);
    rawhid::Handle h = rawhid::open_first();
    ASSERT_TRUE(h);
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), 21);
}

TEST(EmulatorBus, AHandleThatOutlivesItsAdapterGetsENODEV) {
    ASSERT_EQ(hid_init(), 0);
    // Declared outside the block so that it outlives the adapter, which is destroyed at the
    // closing brace while the handle is still open.
    rawhid::Handle h;
    {
        emu::EmulatedAdapter gone;
        h.reset(hid_open_path(gone.hidraw_path().c_str()));
        ASSERT_TRUE(h);
    }
    // Run alone, this was the process's only adapter: the answer must still
    // come (a handle left without its testbed would block for good).
    errno = 0;
    EXPECT_EQ(rawhid::send(h.get(), rawhid::get_config()), -1);
    EXPECT_EQ(errno, ENODEV);
    uint8_t block[64] = {};
    EXPECT_EQ(rawhid::write_block(h.get(), block, 64), -1);
}
