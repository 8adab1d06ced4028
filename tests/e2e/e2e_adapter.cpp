// ramselq-e2e-adapter: the adapters of the end-to-end runs, and the checks of
// what the emulator process leaves behind.
//
//   ramselq-e2e-adapter list
//       prints the names of the adapters
//   ramselq-e2e-adapter scenario NAME
//       prints the scenario file of adapter NAME (the committed files under
//       emulator/scenarios/ are this output)
//   ramselq-e2e-adapter check-state NAME STAGE STATE_FILE [RELEASE_DIR]
//       STAGE "searched": the adapter is exactly as the scenario made it
//       STAGE "updated":  the release of this tool is installed and recorded,
//                         the user's lens entries, settings and speed table kept;
//                         with RELEASE_DIR the release of that folder (a tool
//                         built with another release) instead
//   ramselq-e2e-adapter check-transcript STAGE TRANSCRIPT_FILE
//       STAGE "search":   one search: open, configuration, system record,
//                         link test; nothing written
//       STAGE "search-2": two such searches
//       STAGE "update-6", "update-2": one search and one update, with and
//                         without the bootloader-updater image and reboot
//
// Exit status 0 when every check holds; every failed check is printed.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/byte_order.h"
#include "emulator/wire.h"
#include "adapter/expert_record.h"
#include "adapter/lens_table.h"
#include "adapter/sys_cfg_record.h"
#include "firmware/images.h"
#include "firmware/release.h"
#include "tests/common/records.h"

namespace wire = emu::wire;

namespace {

using records::Bytes;

constexpr unsigned kEepromSize = emu::kEepromSize;
constexpr char kSerial[] = "RQ2405000123";

// The adapters a user may meet, each with a lens table, settings and a speed
// table of its own owner's that an update must keep.
struct AdapterCase {
    const char* name;
    const char* what;
    uint16_t boot_ver;
    uint32_t release_ver;
    uint16_t app_ver;
    bool damaged_record = false;  // the system record's checksum does not hold
};

constexpr AdapterCase kCases[] = {
    {"needs-full-update", "bootloader V2.4 and release V1.16: bootloader-updater, reboot, application", 0x0204,
     0x30110, 0x0306},
    {"needs-app-update", "bootloader V2.5 and release V1.16: application only", 0x0205, 0x30110, 0x0306},
    {"newer-release", "bootloader V2.5 and release V1.20, newer than the tool's: the user is asked", 0x0205,
     0x30114, 0x0308},
    {"damaged-record", "bootloader V2.4 and a system record whose checksum fails: the user is told, the update "
     "rewrites it", 0x0204, 0x30110, 0x0306, true},
    {"up-to-date", "bootloader V2.5 and release V1.19, the bundled release: Update FW is offered again", 0x0205,
     0x30113, 0x0307},
};

// The release an updated adapter must carry.
struct Release {
    uint32_t release_ver;
    uint16_t app_ver;
    uint16_t boot_ver;
    uint32_t app_chksum;
    uint32_t boot_chksum;
};

Release compiled_in_release() {
    return {SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER, SA_BUNDLE_BOOT_VER, fw_AesImage_chksum, boot_AesImage_chksum};
}

// The checksum after the image in a release folder's image file.
bool stored_checksum(const std::string& file, uint32_t size, uint32_t& out) {
    std::ifstream f(file, std::ios::binary);
    uint8_t b[4];
    if (!f.seekg(size) || !f.read(reinterpret_cast<char*>(b), 4)) return false;
    out = le::get_u32(b);
    return true;
}

// The numbers of a release folder's manifest ("key = value" lines) and the
// checksums of its images.
bool folder_release(const std::string& dir, Release& r) {
    std::ifstream f(dir + "/release.manifest");
    unsigned found = 0;
    std::string line;
    while (std::getline(f, line)) {
        char key[32];
        long value = 0;
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%31s = %li", key, &value) != 2) continue;
        const std::string k = key;
        if (k == "release") r.release_ver = static_cast<uint32_t>(value), found |= 1;
        if (k == "app_version") r.app_ver = static_cast<uint16_t>(value), found |= 2;
        if (k == "boot_version") r.boot_ver = static_cast<uint16_t>(value), found |= 4;
    }
    return found == 7 && stored_checksum(dir + "/fw_AesImage.bin", fw_AesImage_size, r.app_chksum) &&
           stored_checksum(dir + "/boot_AesImage.bin", boot_AesImage_size, r.boot_chksum);
}

// The serial of a damaged record is not trusted: the update records the
// tool's default in its place.
std::string serial_after_update(const AdapterCase& c) {
    return c.damaged_record ? "000000000000" : kSerial;
}

const AdapterCase* find_case(const std::string& name) {
    for (const auto& c : kCases)
        if (name == c.name) return &c;
    return nullptr;
}

// The sum of a record as the tool must have written it, counted here.
uint16_t sum_from_ver(const uint8_t* record, unsigned length) {
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i) sum += record[eeprom::kSumStart + i];
    return static_cast<uint16_t>(sum);
}

struct Lens {
    uint8_t vendor[2];
    uint16_t focal_min, focal_max;
    uint16_t sa_cfg;
    uint8_t wide_aper[2], tele_aper[2];
    int16_t focus_range;
    uint16_t focus_near, focus_far;
};

constexpr Lens kLenses[] = {
    {{0x01, 0x10}, 24, 70, 0x0103, {0x1C, 0x00}, {0x1C, 0x00}, 1200, 380, 0xFFFE},
    {{0x01, 0x22}, 50, 50, 0x0101, {0x12, 0x00}, {0x12, 0x00}, 900, 450, 0xFFFE},
    {{0x02, 0x05}, 70, 200, 0x0207, {0x28, 0x00}, {0x28, 0x00}, 2400, 1000, 0xFFFE},
};

Bytes lens_entry(const Lens& l) {
    sa_eeprom_lens_info_t e{};
    e.vendor_code[0] = l.vendor[0];
    e.vendor_code[1] = l.vendor[1];
    e.focal[0] = l.focal_min;
    e.focal[1] = l.focal_max;
    e.sa_cfg = l.sa_cfg;
    std::memcpy(e.wide_aper, l.wide_aper, sizeof e.wide_aper);
    std::memcpy(e.tele_aper, l.tele_aper, sizeof e.tele_aper);
    e.focus_range = l.focus_range;
    e.focus_distance[0] = l.focus_near;
    e.focus_distance[1] = l.focus_far;
    records::Resum(e);
    return records::BytesOf(e);
}

Bytes lens_header() {
    sa_eeprom_lens_info_tbl_t t = records::LensTable(0);
    t.count = static_cast<uint8_t>(std::size(kLenses));
    t.reserved = 0;
    Bytes h = records::BytesOf(t);
    h.resize(offsetof(sa_eeprom_lens_info_tbl_t, lens));
    return h;
}

// Optic reducer 0.7x, focus delta 1.5 %, AV design value offset -2.
Bytes expert_record() { return records::BytesOf(records::Expert(0x08, 3, -2)); }

Bytes sys_cfg_record(const AdapterCase& c) {
    Bytes r = records::BytesOf(records::SysCfg({.app_ver = c.app_ver,
                                                .release = c.release_ver,
                                                .serial = kSerial,
                                                .app_chksum = 0x5EA1C0DEu,  // of the application it came with
                                                .fw_state = 4,              // application complete
                                                .app_sectors = 45,
                                                .boot_chksum = 0xB0071234u}));
    if (c.damaged_record) r[3] ^= 0x01;
    return r;
}

// Speed-table pieces: calibration the adapter keeps for itself; the tool must
// never touch them.
struct Piece {
    unsigned addr;
    Bytes bytes;
};

std::vector<Piece> speed_table_pieces() {
    std::vector<Piece> pieces;
    Bytes head(48);
    for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(0x10 + 7 * i);
    pieces.push_back({eeprom::kSpeedTableAddr, head});
    pieces.push_back({0xBE0, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85,
                              0x86, 0x87}});
    pieces.push_back({eeprom::kSpeedTableAddr + eeprom::kSpeedTableSize - 4, {0x5A, 0xA5, 0x00, 0x42}});
    return pieces;
}

std::vector<Piece> eeprom_pieces(const AdapterCase& c) {
    std::vector<Piece> pieces;
    pieces.push_back({eeprom::kLensInfoAddr, lens_header()});
    for (size_t i = 0; i < std::size(kLenses); ++i)
        pieces.push_back({static_cast<unsigned>(eeprom::kLensInfoAddr + 6 + i * sizeof(sa_eeprom_lens_info_t)),
                          lens_entry(kLenses[i])});
    for (auto& p : speed_table_pieces()) pieces.push_back(std::move(p));
    pieces.push_back({eeprom::kExpertAddr, expert_record()});
    pieces.push_back({eeprom::kSysCfgAddr, sys_cfg_record(c)});
    return pieces;
}

Bytes eeprom_image(const AdapterCase& c) {
    records::Eeprom image;
    for (const auto& p : eeprom_pieces(c)) image.put(p.addr, p.bytes);
    return image.bytes;
}

std::string hex(const Bytes& b) {
    std::string out;
    char h[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(h, sizeof h, i ? " %02x" : "%02x", b[i]);
        out += h;
    }
    return out;
}

int print_scenario(const AdapterCase& c) {
    std::printf("# Emulated adapter \"%s\": %s.\n", c.name, c.what);
    std::printf("# Generated by ramselq-e2e-adapter (tests/e2e/e2e_adapter.cpp); do not edit by hand.\n");
    std::printf("# Serial %s, three lenses stored, expert settings 0.7x / 1.5 %% / -2, a speed table.\n\n",
                kSerial);
    std::printf("product = 5\nvariant = 0\nboot_ver = 0x%04x\ncfg_ver = 1\nfw_sector_num = 25\n"
                "fw_sector_size = 4096\nserial = %s\nlatency = full-speed\nabsence_ms = 1000\n\n",
                c.boot_ver, kSerial);
    std::printf("eeprom_fill = 0xFF\n");
    const char* labels[] = {"lens table: layout 3, sign 0x4523, 3 entries", "lens 1", "lens 2", "lens 3",
                            "speed table", "speed table", "speed table, last bytes", "expert settings",
                            c.damaged_record ? "system configuration record, its checksum damaged"
                                             : "system configuration record"};
    size_t i = 0;
    for (const auto& p : eeprom_pieces(c)) {
        std::printf("# %s\neeprom@%u = %s\n", i < std::size(labels) ? labels[i] : "", p.addr, hex(p.bytes).c_str());
        ++i;
    }
    return 0;
}

// --- checks ----------------------------------------------------------------

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

template <typename T>
void expect_eq(T actual, T wanted, const char* what) {
    std::ostringstream s;
    s << what << ": 0x" << std::hex << static_cast<unsigned long>(actual) << ", wanted 0x"
      << static_cast<unsigned long>(wanted);
    expect(actual == wanted, s.str());
}

void expect_range(const Bytes& actual, const Bytes& wanted, unsigned addr, unsigned len, const char* what) {
    for (unsigned i = addr; i < addr + len; ++i)
        if (actual[i] != wanted[i]) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s changed: EEPROM %u is %02x, was %02x", what, i, actual[i], wanted[i]);
            expect(false, buf);
            return;
        }
}

struct State {
    Bytes config, eeprom, received, plain;
    bool bootloader_installed = false;
};

bool load_state(const char* path, State& s) {
    std::ifstream f(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    constexpr size_t kHead = 8 + wire::config::kLen + kEepromSize + 4;
    if (b.size() < kHead || std::memcmp(b.data(), "RQEMUST1", 8) != 0) return false;
    const uint32_t n = le::get_u32(&b[kHead - 4]);
    if (b.size() != kHead + 2ull * n + 1) return false;
    s.config.assign(b.begin() + 8, b.begin() + 8 + wire::config::kLen);
    s.eeprom.assign(b.begin() + 8 + wire::config::kLen, b.begin() + 8 + wire::config::kLen + kEepromSize);
    s.received.assign(b.begin() + kHead, b.begin() + kHead + n);
    s.plain.assign(b.begin() + kHead + n, b.begin() + kHead + 2 * n);
    s.bootloader_installed = b.back() != 0;
    return true;
}

int check_state(const AdapterCase& c, const std::string& stage, const char* path, const Release& x) {
    State s;
    if (!load_state(path, s)) {
        std::fprintf(stderr, "FAILED: %s is not an emulator state file\n", path);
        return 1;
    }
    const Bytes before = eeprom_image(c);
    const uint16_t boot_ver = wire::get_u16(&s.config[wire::config::kBootVer.offset]);
    if (stage == "searched") {
        expect(s.eeprom == before, "the EEPROM is no longer the scenario's");
        expect_range(s.eeprom, before, 0, kEepromSize, "EEPROM");
        expect_eq(boot_ver, c.boot_ver, "bootVer");
        bool erased = true;
        for (uint8_t v : s.plain) erased = erased && v == 0xFF;
        expect(erased, "the application flash was written");
        return failures ? 1 : 0;
    }
    if (stage != "updated") {
        std::fprintf(stderr, "unknown stage %s\n", stage.c_str());
        return 2;
    }

    // The system configuration record describes the installed release.
    const uint8_t* r = &s.eeprom[eeprom::kSysCfgAddr];
    expect_eq(le::get_u16(r), SA_EEPROM_SYS_CFG_SIGN, "system record sign");
    expect_eq(r[4], SA_EEPROM_SYS_CFG_LENGTH, "system record length");
    expect_eq(r[5], SA_EEPROM_SYS_CFG_VER, "system record layout");
    expect_eq(le::get_u16(r + 2), sum_from_ver(r, SA_EEPROM_SYS_CFG_LENGTH), "system record crc");
    expect_eq(le::get_u16(r + 6), x.app_ver, "app_ver");
    expect_eq(le::get_u32(r + 8), x.release_ver, "release_ver");
    const std::string serial(reinterpret_cast<const char*>(r + 12), strnlen(reinterpret_cast<const char*>(r + 12), 16));
    expect(serial == serial_after_update(c), "serial \"" + serial + "\", wanted \"" + serial_after_update(c) + "\"");
    expect_eq(le::get_u32(r + 28), x.app_chksum, "app_chksum");
    expect_eq(static_cast<unsigned>(r[32] & 3u), 0u, "flags bits 0 and 1");
    expect_eq(r[33], uint8_t{4}, "fw_state");
    expect_eq(r[34], uint8_t{45}, "app_sectors");
    if (c.boot_ver != x.boot_ver) expect_eq(le::get_u32(r + 36), x.boot_chksum, "boot_chksum");
    expect_eq(boot_ver, x.boot_ver, "bootVer after the update");

    // What the adapter programmed is the tool's application image.
    expect(s.plain.size() >= fw_AesImage_size, "application flash smaller than the image");
    if (s.plain.size() >= fw_AesImage_size) {
        expect(std::memcmp(s.plain.data(), "RSQF", 4) == 0 && s.plain[4] == 1, "no application image in flash");
        expect_eq(le::get_u16(&s.plain[6]), x.app_ver, "version in the programmed image");
        const uint32_t crc = static_cast<uint32_t>(crc32(0, s.plain.data(), fw_AesImage_size));
        expect_eq(crc, x.app_chksum, "checksum of the programmed application");
    }

    // The owner's lenses, settings and speed table are as they were: the
    // scenario's records are valid, so nothing about them may change.
    expect_range(s.eeprom, before, eeprom::kLensInfoAddr, eeprom::kLensInfoSize, "lens table");
    expect_range(s.eeprom, before, eeprom::kSpeedTableAddr, eeprom::kSpeedTableSize, "speed table");
    expect_range(s.eeprom, before, eeprom::kExpertAddr, eeprom::kExpertSize, "expert settings");
    expect_range(s.eeprom, before, 0, eeprom::kSysCfgAddr, "EEPROM before the system record");
    expect_range(s.eeprom, before, eeprom::kEnd, kEepromSize - eeprom::kEnd, "EEPROM past the records");
    return failures ? 1 : 0;
}

struct Line {
    std::string kind;
    long result = 0;
    Bytes bytes;
    std::string text;
};

std::vector<Line> load_transcript(const char* path) {
    std::vector<Line> lines;
    std::ifstream f(path);
    std::string raw;
    while (std::getline(f, raw)) {
        Line l;
        const auto note = raw.find("  # ");
        if (note != std::string::npos) {
            l.text = raw.substr(note + 4);
            raw.resize(note);
        }
        std::istringstream in(raw);
        double t;
        in >> t >> l.kind;
        if (l.kind == "SET" || l.kind == "GET" || l.kind == "WRITE") {
            in >> l.result;
            if (l.result < 0) continue;  // "-1 (reason)"
        }
        if (l.kind == "GET") {
            std::string of;
            size_t requested;
            in >> of >> requested;  // "of N": the length the tool asked for
        }
        std::string h;
        while (in >> h) l.bytes.push_back(static_cast<uint8_t>(std::strtoul(h.c_str(), nullptr, 16)));
        lines.push_back(std::move(l));
    }
    return lines;
}

// The writes and reboots of a transcript, in order: "F<sectors>" a flash
// write, "E<address>" an EEPROM write, "R" a reboot.
std::string writes_of(const std::vector<Line>& lines) {
    std::string seq;
    auto add = [&seq](const std::string& e) { seq += (seq.empty() ? "" : " ") + e; };
    for (const auto& l : lines) {
        if (l.kind == "REBOOT") add("R");
        namespace m = wire::memory;
        if (l.kind != "SET" || l.bytes.size() != wire::kCommandReportLen || l.bytes[wire::kOffCode] != m::kCode)
            continue;
        const uint8_t target = l.bytes[m::kOffTarget], mode = l.bytes[m::kOffMode];
        if (mode == m::kModeRead) continue;
        if (target == m::kTargetFlash) add("F" + std::to_string(wire::get_u32(&l.bytes[m::kOffCount])));
        if (target == m::kTargetEeprom) add("E" + std::to_string(wire::get_u32(&l.bytes[m::kOffAddress])));
    }
    return seq;
}

int check_transcript(const std::string& stage, const char* path) {
    const auto lines = load_transcript(path);
    expect(!lines.empty(), std::string("no transcript in ") + path);
    unsigned opens = 0, config_cmds = 0, sys_reads = 0;
    for (const auto& l : lines) {
        expect(l.text.rfind("refused", 0) != 0, "the adapter refused: " + l.text);
        if (l.kind == "OPEN") ++opens;
        namespace m = wire::memory;
        if (l.kind != "SET" || l.bytes.size() != wire::kCommandReportLen) continue;
        if (l.bytes[wire::kOffCode] == wire::get_config::kCode) ++config_cmds;
        if (l.bytes[wire::kOffCode] == m::kCode && l.bytes[m::kOffTarget] == m::kTargetEeprom &&
            l.bytes[m::kOffMode] == m::kModeRead && wire::get_u32(&l.bytes[m::kOffAddress]) == eeprom::kSysCfgAddr &&
            wire::get_u32(&l.bytes[m::kOffCount]) == eeprom::kSysCfgSize)
            ++sys_reads;
    }
    expect(opens >= 1, "the adapter was never opened");
    // A search reads the configuration once and 21 times more for the link
    // test, and the system configuration record once.
    constexpr unsigned kSearchConfigReads = 22;
    if (stage == "search" || stage == "search-2") {
        const unsigned searches = stage == "search-2" ? 2 : 1;
        expect_eq(config_cmds, kSearchConfigReads * searches, "configuration requests");
        expect_eq(sys_reads, searches, "reads of the system configuration record");
    } else {
        expect(config_cmds >= kSearchConfigReads, "no search before the update");
        expect(sys_reads >= 1, "the system configuration record was not read");
    }

    // The scenarios' lens tables and expert settings are valid, so an update
    // writes only the system configuration record: first to mark the update
    // unfinished, then with the bootloader updater (4 sectors) before and
    // after the reboot, and once more after the application (25 sectors).
    std::string wanted;
    if (stage == "update-6")
        wanted = "E3968 F4 E3968 R E3968 F25 E3968";
    else if (stage == "update-2")
        wanted = "E3968 F25 E3968";
    else if (stage != "search" && stage != "search-2") {
        std::fprintf(stderr, "unknown stage %s\n", stage.c_str());
        return 2;
    }
    const std::string seq = writes_of(lines);
    expect(seq == wanted, "writes and reboots \"" + seq + "\", wanted \"" + wanted + "\"");
    return failures ? 1 : 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: ramselq-e2e-adapter list\n"
                 "       ramselq-e2e-adapter scenario NAME\n"
                 "       ramselq-e2e-adapter check-state NAME searched|updated STATE_FILE [RELEASE_DIR]\n"
                 "       ramselq-e2e-adapter check-transcript search|search-2|update-6|update-2 TRANSCRIPT_FILE\n"
                 "adapters:");
    for (const auto& c : kCases) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string what = argv[1];
    if (what == "check-transcript" && argc == 4) return check_transcript(argv[2], argv[3]);
    if (what == "list") {
        for (const auto& c : kCases) std::printf("%s\n", c.name);
        return 0;
    }
    if (argc < 3) return usage();
    const AdapterCase* c = find_case(argv[2]);
    if (!c) return usage();
    if (what == "scenario" && argc == 3) return print_scenario(*c);
    if (what == "check-state" && argc == 5) return check_state(*c, argv[3], argv[4], compiled_in_release());
    if (what == "check-state" && argc == 6) {
        Release x{};
        if (!folder_release(argv[5], x)) {
            std::fprintf(stderr, "FAILED: %s is not a firmware release folder\n", argv[5]);
            return 2;
        }
        return check_state(*c, argv[3], argv[4], x);
    }
    return usage();
}
