// Where the state home is on Windows: %LOCALAPPDATA% when it is an absolute
// path (tests point it elsewhere), else the system's own LocalAppData.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/files/support_log.h"
#include "common/env_var.h"

namespace {

namespace fs = std::filesystem;

// Asks the shell for the folder, to give the fallback cases their expected value. The result is
// empty if the call fails.
fs::path KnownLocalAppData() {
    // Starts as null because it is freed whether or not the call succeeds, and CoTaskMemFree
    // accepts null. The path takes its own copy first.
    PWSTR folder = nullptr;
    fs::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

TEST(SupportLogDirectory, FollowsLocalAppData) {
    const fs::path known = KnownLocalAppData();
    // With an empty path the fallback cases would expect the bare relative name "ramsel-q-update".
    ASSERT_FALSE(known.empty());
    struct Case {
        const char* what;
        const char* local_app_data;  // null: unset
        fs::path expected;
    };
    // The last case has a root directory but no drive or share, which std::filesystem on Windows
    // does not count as absolute.
    const Case cases[] = {
        {"an absolute LOCALAPPDATA wins", "D:\\Profiles\\ann\\Local", "D:\\Profiles\\ann\\Local\\ramsel-q-update"},
        {"a share counts as absolute", "\\\\server\\home\\ann", "\\\\server\\home\\ann\\ramsel-q-update"},
        {"unset: the known folder", nullptr, known / "ramsel-q-update"},
        {"relative is ignored", "AppData\\Local", known / "ramsel-q-update"},
        {"without a drive is ignored", "\\Users\\ann\\AppData\\Local", known / "ramsel-q-update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar local("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(support_log::Directory(), c.expected);
    }
}

}  // namespace
