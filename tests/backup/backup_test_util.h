// A user's settings as the backup tests use them: a lens table with focus
// data, expert settings and a system record, packed as a backup file.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/expert_record.h"
#include "adapter/lens_table.h"
#include "adapter/sys_cfg_record.h"
#include "app/files/settings_backup.h"
#include "app/terminal/restore.h"
#include "common/process.h"

namespace backup_test {

namespace sb = settings_backup;
using Bytes = std::vector<uint8_t>;

constexpr const char* kSerial = "RQ2026000777";
constexpr uint32_t kRelease = 0x30112;
constexpr uint16_t kBootVer = 0x0204;
constexpr int64_t kTime = 1796736309;  // 2026-12-08 13:25:09 UTC

template <typename T>
Bytes BytesOf(const T& rec) {
    Bytes b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    return b;
}

inline sa_eeprom_lens_info_t Lens(int i) {
    sa_eeprom_lens_info_t e;
    std::memset(&e, 0, sizeof e);
    e.vendor_code[0] = static_cast<uint8_t>(0x20 + i);
    e.vendor_code[1] = 0x01;
    e.focal[0] = static_cast<uint16_t>(18 + i);
    e.focal[1] = static_cast<uint16_t>(55 + 5 * i);
    e.sa_cfg = static_cast<uint16_t>(0x0200 + i);
    e.wide_aper[0] = 35;
    e.tele_aper[0] = 56;
    e.focus_range = static_cast<int16_t>(600 + 100 * i);
    e.focus_distance[0] = static_cast<uint16_t>(250 + i);
    e.focus_distance[1] = 0x8000;
    e.reserved = 0xA5;
    e.crc = sa_eeprom_lens_entry_crc(e);
    return e;
}

inline sa_eeprom_lens_info_tbl_t LensTable(int entries) {
    sa_eeprom_lens_info_tbl_t t;
    std::memset(&t, 0xFF, sizeof t);
    t.ver = SA_EEPROM_LENS_INFO_VER;
    t.sign = SA_EEPROM_LENS_INFO_SIGN;
    t.count = static_cast<uint8_t>(entries);
    for (int i = 0; i < entries; ++i) t.lens[i] = Lens(i);
    return t;
}

inline sa_eeprom_expert_t Expert(uint8_t booster, uint8_t focus_delta, int8_t avtv) {
    sa_eeprom_expert_t x{};
    x.sign = SA_EEPROM_EXPERT_SIGN;
    x.length = SA_EEPROM_EXPERT_LENGTH;
    x.ver = SA_EEPROM_EXPERT_VER;
    x.booster = booster;
    x.focus_delta = focus_delta;
    x.avtv_offset = avtv;
    x.crc = eeprom::record_sum(&x, sizeof x, x.length);
    return x;
}

inline sa_eeprom_sys_cfg_t SysCfg(const char* serial, uint32_t release) {
    sa_eeprom_sys_cfg_t r;
    std::memset(&r, 0, sizeof r);
    r.sign = SA_EEPROM_SYS_CFG_SIGN;
    r.length = SA_EEPROM_SYS_CFG_LENGTH;
    r.ver = SA_EEPROM_SYS_CFG_VER;
    r.app_ver = 0x0306;
    r.release_ver = release;
    std::strncpy(r.serial, serial, sizeof r.serial - 1);
    r.fw_state = 4;
    r.app_sectors = 45;
    r.crc = eeprom::record_sum(&r, sizeof r, r.length);
    return r;
}

inline sb::Snapshot UserSnapshot(int entries = 5) {
    return {LensTable(entries), Expert(0x08, 3, -7), SysCfg(kSerial, kRelease)};
}

inline sb::File UserBackup(int entries = 5) { return sb::Pack(UserSnapshot(entries), kSerial, kBootVer, kTime); }

// Writes bytes to path.
inline void WriteFile(const std::filesystem::path& path, const void* data, std::size_t len) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What a file holds, or "" when it cannot be read.
inline std::string Slurp(const std::filesystem::path& p) {
    const Bytes b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

// What --list-backups prints for dir; status, when given, gets its exit status.
inline std::string Listing(const std::filesystem::path& dir, int* status = nullptr) {
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    const int rc = restore::ListBackups(dir, out, err);
    if (status) *status = rc;
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::fclose(err);
    return text;
}

// A fresh, empty folder of the test's own, removed at the end.
class TempDir {
public:
    explicit TempDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(ProcessId()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // The tool uses only folders that are the user's alone.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace backup_test
