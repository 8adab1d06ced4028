#include "emulator/scenario.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace emu {

namespace {

// Dropping the carriage return lets files with CRLF line ends parse like any other. A blank string
// comes back empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Base 0 accepts decimal, 0x hex and leading-zero octal: "0x10" is 16 and "010" is 8. strtoul
// would quietly wrap a negative number, hence the check for a minus sign. On failure out keeps its
// old value.
bool parse_number(const std::string& v, unsigned long max, unsigned long& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(v.c_str(), &end, 0);
    if (errno || *end != '\0' || n > max || v[0] == '-') return false;
    out = n;
    return true;
}

// Signed counterpart of parse_number, for settings where -1 is allowed; range checks are left to
// the caller.
bool parse_int(const std::string& v, long& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 0);
    if (errno || *end != '\0') return false;
    out = n;
    return true;
}

// "f4 23 3b", "f4233b" or "f4,23,3b".
bool parse_hex_bytes(const std::string& v, std::vector<uint8_t>& out) {
    // Separators are dropped before the digits are paired, so "f 4" reads the same as "f4", while
    // "f42" fails for its odd count. A 0x prefix is refused because of the x. Empty text succeeds
    // with no bytes, so callers that need a given length check it themselves.
    std::string digits;
    for (char c : v) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ' && c != ',' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    if (digits.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// The report descriptor's keys: what the adapter is, on every start.
bool is_report_key(const std::string& key) {
    return key == "feature_report_bytes" || key == "output_report_bytes" || key == "input_report_bytes" ||
           key == "collections" || key == "feature_count_without_id";
}

bool is_behaviour(const std::string& key) {
    return key.rfind("fault.", 0) == 0 || key.rfind("quirk.", 0) == 0 || key == "latency" || is_report_key(key);
}

std::string resolve_path(const std::string& base, const std::string& p) {
    const std::filesystem::path path(p);
    if (p.empty() || base.empty() || path.is_absolute() || path.has_root_directory()) return p;
    return (std::filesystem::path(base) / path).string();
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

// Adds to whatever out already holds: the two lists are appended to, not cleared. After a false
// return out may be partly filled.
bool parse_scenario(const std::string& text, const std::string& base_dir, Scenario& out, std::string& error) {
    out.base_dir = base_dir;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A # starts a comment anywhere in the line, even inside a value: "serial = A#1" gives the
        // serial "A".
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        // Splits at the first equals sign, so a value may contain further ones.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        unsigned long n = 0;
        auto bad = [&] {
            error = "line " + std::to_string(number) + ": bad value for " + key + ": " + value;
            return false;
        };
        if (key == "serial") {
            out.options.serial = value;
        } else if (key == "port") {
            // Zero is refused because AdapterOptions uses it for "lowest free port"; a scenario
            // gets that by leaving the key out.
            if (!parse_number(value, 99, n) || n == 0) return bad();
            out.options.port = static_cast<unsigned>(n);
        } else if (key == "absence_ms") {
            if (!parse_number(value, 600000, n)) return bad();
            out.options.absence = std::chrono::milliseconds(n);
        } else if (key == "listing") {
            if (value == "once")
                out.options.listing = Listing::Once;
            else if (value == "two-usages")
                out.options.listing = Listing::TwoUsages;
            else if (value == "two-interfaces")
                out.options.listing = Listing::TwoInterfaces;
            else
                return bad();
        } else if (key == "state_file") {
            // Resolved here, whereas an eeprom_file value stays as written until apply_scenario
            // resolves it against base_dir.
            out.state_file = resolve_path(base_dir, value);
        } else if (key == "transcript_file") {
            out.transcript_file = resolve_path(base_dir, value);
        } else if (is_behaviour(key)) {
            out.behaviour.emplace_back(key, value);
        } else {
            // Unknown keys land here as well and are turned down by the trial run below.
            out.memory.emplace_back(key, value);
        }
    }
    // Check every adapter setting now, so that a typo stops the start.
    AdapterModel probe;
    // Passes fresh as true so that memory settings are checked even if the caller later skips them
    // for a loaded state. An eeprom_file is therefore read here too, and must exist at this point.
    return apply_scenario(out, probe, true, error);
}

bool load_scenario_file(const std::string& path, Scenario& out, std::string& error) {
    std::string text;
    if (!read_file(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    return parse_scenario(text, dir.empty() ? "." : dir.string(), out, error);
}

bool apply_scenario(const Scenario& scenario, AdapterModel& model, bool fresh, std::string& error) {
    auto bad = [&](const std::string& key, const std::string& value) {
        error = "bad value for " + key + ": " + value;
        return false;
    };
    if (fresh) {
        for (const auto& [key, value] : scenario.memory) {
            unsigned long n = 0;
            std::vector<uint8_t> bytes;
            const uint8_t hw_ver = model.config_bytes()[wire::config::kHwVer.offset];
            if (key == "product") {
                if (!parse_number(value, 7, n)) return bad(key, value);
                model.set_product(static_cast<unsigned>(n), hw_ver & 1);
            } else if (key == "variant") {
                if (!parse_number(value, 1, n)) return bad(key, value);
                model.set_product(hw_ver >> 5, n != 0);
            } else if (key == "hw_ver") {
                if (!parse_number(value, 0xFF, n)) return bad(key, value);
                model.set_hw_ver(static_cast<uint8_t>(n));
            } else if (key == "boot_ver") {
                if (!parse_number(value, 0xFFFF, n)) return bad(key, value);
                model.set_boot_ver(static_cast<uint16_t>(n));
            } else if (key == "cfg_ver") {
                if (!parse_number(value, 0xFF, n)) return bad(key, value);
                model.set_cfg_ver(static_cast<uint8_t>(n));
            } else if (key == "fw_sector_num") {
                if (!parse_number(value, 0xFFFF, n)) return bad(key, value);
                model.set_fw_sector_num(static_cast<uint16_t>(n));
            } else if (key == "fw_sector_size") {
                if (!parse_number(value, 0xFFFF, n)) return bad(key, value);
                model.set_fw_sector_size(static_cast<uint16_t>(n));
            } else if (key == "reserved1" || key == "reserved2" || key == "config") {
                namespace c = wire::config;
                const c::Field field = key == "reserved1"   ? c::kReserved1
                                       : key == "reserved2" ? c::kReserved2
                                                            : c::Field{0, c::kLen};
                if (!parse_hex_bytes(value, bytes) || bytes.size() != field.size) return bad(key, value);
                model.set_config_bytes(field.offset, bytes);
            } else if (key == "eeprom_fill") {
                if (!parse_number(value, 0xFF, n)) return bad(key, value);
                model.fill_eeprom(static_cast<uint8_t>(n));
            } else if (key == "eeprom_file") {
                // Raw 4096-byte image, or hex text.
                std::string text;
                std::string path = resolve_path(scenario.base_dir, value);
                if (!read_file(path, text)) return bad(key, value + " (cannot read)");
                if (text.size() == kEepromSize)
                    bytes.assign(text.begin(), text.end());
                else if (!parse_hex_bytes(text, bytes) || bytes.size() > kEepromSize)
                    return bad(key, value + " (neither 4096 raw bytes nor hex text)");
                model.set_eeprom(0, bytes);
            } else if (key.rfind("eeprom@", 0) == 0) {
                if (!parse_number(key.substr(7), kEepromSize - 1, n) || !parse_hex_bytes(value, bytes) ||
                    n + bytes.size() > kEepromSize)
                    return bad(key, value);
                model.set_eeprom(static_cast<unsigned>(n), bytes);
            } else {
                error = "unknown key " + key;
                return false;
            }
        }
    }
    Faults f = model.faults();
    Quirks q = model.quirks();
    Reports r = model.reports();
    for (const auto& [key, value] : scenario.behaviour) {
        long n = 0;
        if (is_report_key(key)) {
            unsigned long v = 0;
            if (key == "feature_count_without_id") {
                if (!parse_number(value, 1, v)) return bad(key, value);
                r.feature_count_without_id = v == 1;
            } else if (key == "collections") {
                if (!parse_number(value, 2, v) || v == 0) return bad(key, value);
                r.collections = static_cast<unsigned>(v);
            } else {
                if (!parse_number(value, kMaxReportBytes, v)) return bad(key, value);
                (key == "feature_report_bytes" ? r.feature : key == "output_report_bytes" ? r.output : r.input) =
                    static_cast<unsigned>(v);
            }
            continue;
        }
        if (key == "fault.slow_write_ms") {
            if (!parse_int(value, n) || n < 0 || n > 60000) return bad(key, value);
            f.slow_write_time = std::chrono::milliseconds(n);
            continue;
        }
        if (key == "quirk.clears_install_request" || key == "quirk.stores_filler") {
            if (value != "true" && value != "false") return bad(key, value);
            (key == "quirk.stores_filler" ? q.stores_filler : q.clears_install_request) = value == "true";
            continue;
        }
        if (key == "quirk.rewrites_fw_state") {
            if (!parse_int(value, n) || n < -1 || n > 255) return bad(key, value);
            q.rewrites_fw_state = static_cast<int>(n);
            continue;
        }
        if (key == "quirk.commit_ms") {
            if (!parse_int(value, n) || n < 0 || n > 10000) return bad(key, value);
            q.commit_time = std::chrono::milliseconds(n);
            continue;
        }
        if (key == "latency") {
            if (value == "zero")
                model.set_latency(Latency::Zero);
            else if (value == "full-speed")
                model.set_latency(Latency::UsbFullSpeed);
            else
                return bad(key, value);
            continue;
        }
        if (key == "fault.never_return_after_reboot") {
            if (value != "true" && value != "false") return bad(key, value);
            f.never_return_after_reboot = value == "true";
            continue;
        }
        if (!parse_int(value, n) || n < -1 || n > 1000000) return bad(key, value);
        int v = static_cast<int>(n);
        if (key == "fault.get_fail") f.get_fail = v;
        else if (key == "fault.get_wrong_length") f.get_wrong_length = v;
        else if (key == "fault.send_fail") f.send_fail = v;
        else if (key == "fault.send_short") f.send_short = v;
        else if (key == "fault.write_fail") f.write_fail = v;
        else if (key == "fault.write_short") f.write_short = v;
        else if (key == "fault.unstable_config") f.unstable_config = v;
        else if (key == "fault.open_fail") f.open_fail = v;
        else if (key == "fault.remove_after_reports") f.remove_after_reports = v;
        else if (key == "fault.slow_writes") f.slow_writes = v;
        // Counted from 1 over the run's exchanges: the adapter leaves just
        // before exchange N.
        else if (key == "fault.cut_before_exchange" && v >= 1) f.remove_after_reports = v - 1;
        else {
            error = "unknown key " + key;
            return false;
        }
    }
    model.set_faults(f);
    model.set_quirks(q);
    model.set_reports(r);
    return true;
}

}  // namespace emu
