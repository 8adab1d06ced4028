// A user's settings as the backup tests use them: a lens table with focus
// data, expert settings and a system record, packed as a backup file.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/files/settings_backup.h"
#include "app/terminal/restore.h"
#include "common/process.h"
#include "common/records.h"

namespace backup_test {

namespace sb = settings_backup;
using records::Bytes;

// These four values are fixed so that the tests can spell out results byte by byte. Read from its
// low byte up, release 0x30112 gives 18 and 1, which the listing shows as V1.18. The time becomes
// the file name 20261208T132509Z.
constexpr const char* kSerial = "RQ2026000777";
constexpr uint32_t kRelease = 0x30112;
constexpr uint16_t kBootVer = 0x0204;
constexpr int64_t kTime = 1796736309;  // 2026-12-08 13:25:09 UTC

using records::BytesOf;
using records::Expert;
using records::Lens;
using records::LensTable;

// The record of the user's adapter: an earlier release, its last update
// complete.
inline sa_eeprom_sys_cfg_t UserSysCfg(const char* serial, uint32_t release) {
    return records::SysCfg({.app_ver = 0x0306, .release = release, .serial = serial, .fw_state = 4, .app_sectors = 45});
}

inline sb::Snapshot UserSnapshot(int entries = 5) {
    return {LensTable(entries), Expert(0x08, 3, -7), UserSysCfg(kSerial, kRelease)};
}

// The same count gives the same bytes each time, so a test may pack again to get the expected
// contents.
inline sb::File UserBackup(int entries = 5) { return sb::Pack(UserSnapshot(entries), kSerial, kBootVer, kTime); }

// Writes bytes to path.
inline void WriteFile(const std::filesystem::path& path, const void* data, std::size_t len) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
}

// A file that cannot be opened gives an empty result, just like an empty file.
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
