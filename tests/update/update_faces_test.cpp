// The two faces of one update: --update --yes in the terminal leaves the
// adapter exactly as Search and Update FW in the window leave it from the
// same start (EEPROM, the flash as received and as programmed, bootloader),
// and sends the same operations on the wire.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/terminal/terminal_jobs.h"
#include "common/process.h"
#include "update_window_fixture.h"

namespace {

using namespace update_test;

struct End {
    Bytes eeprom, flash_received, flash_plain;
    uint16_t boot_ver = 0;
    bool bootloader_installed = false;
    int reboots = 0;
    std::vector<std::string> ops;
};

End EndOf(const emu::AdapterModel& m) {
    std::vector<std::string> ops;
    for (const Operation& op : TimedOperations(m.transcript())) ops.push_back(op.what);
    return {m.eeprom(), m.flash_received(), m.flash_plain(), m.config().bootVer, m.bootloader_installed(),
            m.reboots(), ops};
}

struct Start {
    const char* name;
    uint16_t boot_ver;
    uint32_t release;
};

Eeprom StartEeprom(const Start& s) {
    return UserEeprom(UserSysCfg(s.release), BytesOf(LensTable(4)), BytesOf(UserExpert()));
}

End ThroughTheWindow(const Start& s) {
    auto adapter = PlugAdapter(s.boot_ver, StartEeprom(s));
    DialogProbe dlg;
    BoxHook hook(&dlg, wxID_YES);  // yes to a downgrade, as --allow-older
    DebugCapture debug;
    EXPECT_TRUE(SearchAndWait(dlg, debug));
    EXPECT_TRUE(dlg.m_btnUpdate->IsEnabled());
    EXPECT_TRUE(UpdateAndWait(dlg, debug).has_value());
    EXPECT_EQ(dlg.m_staticTextStatus->GetLabel(), "Update Done");
    return EndOf(adapter->model());
}

End ThroughTheTerminal(const Start& s) {
    auto adapter = PlugAdapter(s.boot_ver, StartEeprom(s));
    terminal_jobs::Options o;
    o.yes = o.allow_older = true;
    std::FILE* in = ScratchFile();
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    EXPECT_EQ(terminal_jobs::Update(o, in, out, err), 0);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return EndOf(adapter->model());
}

TEST(UpdateFaces, TheTerminalLeavesTheAdapterAsTheWindowDoes) {
    const Start starts[] = {
        {"6 steps (V2.4, older release)", 0x0204, kOlderRelease},
        {"2 steps (V2.5, older release)", 0x0205, kOlderRelease},
        {"downgrade (V2.6, newer release)", 0x0206, kNewerRelease},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        const End window = ThroughTheWindow(s);
        const End terminal = ThroughTheTerminal(s);
        EXPECT_EQ(window.eeprom, terminal.eeprom);
        EXPECT_EQ(window.flash_received, terminal.flash_received);
        EXPECT_EQ(window.flash_plain, terminal.flash_plain);
        EXPECT_EQ(window.boot_ver, terminal.boot_ver);
        EXPECT_EQ(window.bootloader_installed, terminal.bootloader_installed);
        EXPECT_EQ(window.reboots, terminal.reboots);
        EXPECT_EQ(window.ops, terminal.ops);
        // And both are the update itself, not two equal failures.
        sa_eeprom_sys_cfg_t rec{};
        std::memcpy(&rec, &terminal.eeprom[eeprom::kSysCfgAddr], sizeof rec);
        EXPECT_EQ(rec.release_ver, SA_TOOL_RELEASE_VER);
        EXPECT_EQ(rec.fw_state, SA_EEPROM_SYS_CFG_APP_WRITTEN);
    }
}

}  // namespace
