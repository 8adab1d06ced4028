// What the terminal's tests share: adapters holding a user's records,
// plugged in with a short absence after their restart, and the three files
// of a command run in-process.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/sys_cfg_record.h"
#include "backup/backup_test_util.h"
#include "common/emulated_run.h"
#include "common/records.h"
#include "common/process.h"
#include "emulator/emulated_adapter.h"
#include "emulator/wire.h"
#include "firmware/release.h"

namespace terminal_test {

using backup_test::Bytes;
using backup_test::BytesOf;

constexpr uint32_t kOlder = SA_TOOL_RELEASE_VER - 3;
constexpr uint32_t kNewer = SA_TOOL_RELEASE_VER + 1;

// An adapter with the user's records; its bootloader and its system record
// as given.
inline std::shared_ptr<emu::AdapterModel> Model(uint16_t boot_ver, const Bytes& sys_cfg) {
    auto m = std::make_shared<emu::AdapterModel>();
    m->set_boot_ver(boot_ver);
    m->set_eeprom(0, records::UserEeprom(sys_cfg, BytesOf(backup_test::LensTable(3)),
                                         BytesOf(backup_test::Expert(0x08, 3, -7)))
                         .bytes);
    return m;
}

inline std::shared_ptr<emu::AdapterModel> Model(uint16_t boot_ver, uint32_t release,
                                                const char* serial = backup_test::kSerial) {
    return Model(boot_ver, BytesOf(backup_test::UserSysCfg(serial, release)));
}

// Plugged in at port (0: the lowest free one), away 300 ms after a restart.
inline std::unique_ptr<emu::EmulatedAdapter> Plug(std::shared_ptr<emu::AdapterModel> model, unsigned port = 0) {
    emu::AdapterOptions options;
    options.port = port;
    options.absence = std::chrono::milliseconds(300);
    return std::make_unique<emu::EmulatedAdapter>(options, std::move(model));
}

inline sa_eeprom_sys_cfg_t RecordOf(const emu::AdapterModel& m) {
    return records::As<sa_eeprom_sys_cfg_t>(m.eeprom(eeprom::kSysCfgAddr, eeprom::kSysCfgSize));
}

struct Outcome {
    int status;
    std::string out, err;
};

struct Files {
    std::FILE* in = ScratchFile();
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    explicit Files(const std::string& input = {}) {
        std::fputs(input.c_str(), in);
        std::rewind(in);
    }
    ~Files() {
        std::fclose(in);
        std::fclose(out);
        std::fclose(err);
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    Outcome Took(int status) { return {status, FileText(out), FileText(err)}; }
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace terminal_test
