// The state folder on Windows, when someone else could meddle with it: an
// access list that lets other users write, another owner, a junction or a
// symbolic link in place of the folder. Each refusal must hold for the
// backups and the support logs alike, and nothing may be written through a
// link. Cases this system cannot arrange (Wine keeps no owners, no
// inherit-only entries and makes no junctions) are skipped with a line, and
// each arrangement is read back before it counts. And the folder the tool
// makes: for the user alone, accepted when opened again, held in place
// while open.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/msg_log.h"
#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "common/process.h"
#include "backup/backup_test_util.h"
#include "common/folder_access_windows.h"
#include "common/private_access.h"

namespace {

using namespace backup_test;
using namespace folder_access;
namespace fs = std::filesystem;

// A folder only the user, SYSTEM and Administrators may use (what the
// hostile cases start from), with the entries of sddl_extra added.
bool MakeFolder(const fs::path& p, const std::wstring& sddl_extra = L"") {
    fs::create_directories(p);
    return SetAccess(p, L"D:P(A;OICI;FA;;;" + UserSid() + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + sddl_extra);
}

struct Refusal {
    const char* name;
    // Meddles with the tool's state folder (not yet made); false when this
    // system cannot arrange it.
    std::function<bool(const fs::path& state)> arrange;
    const char* refused;  // part of the reason the backup and the logs give; null: saved
    bool logs_refused;    // the state folder itself is refused, so the logs are too
    // What must come through untouched, outside the state folder.
    fs::path victim = {};
};

TEST(StateFolderWindows, SomeoneElsesFolderIsRefusedWithItsReason) {
    TempDir dir("ramselq-hostile");
    const fs::path victim = dir.path() / "victim";
    const Refusal cases[] = {
        {"writable by Everyone",
         [](const fs::path& state) {
             return MakeFolder(state, L"(A;OICI;FA;;;WD)") && Grants(state, L"S-1-1-0", kWrite);
         },
         "ramsel-q-update' can be written by other users (Everyone): make it yours alone", true},
        {"Users may add files",
         [](const fs::path& state) {
             return MakeFolder(state, L"(A;;0x1200af;;;BU)") && Grants(state, L"S-1-5-32-545", FILE_ADD_FILE);
         },
         "ramsel-q-update' can be written by other users (BUILTIN\\Users)", true},
        {"what is made inside would be Everyone's",
         [](const fs::path& state) {
             return MakeFolder(state, L"(A;OICIIO;GA;;;WD)") && Grants(state, L"S-1-1-0", kWrite, true);
         },
         "ramsel-q-update' can be written by other users (Everyone)", true},
        {"read by Everyone: still the user's alone to change",
         [](const fs::path& state) {
             return MakeFolder(state, L"(A;OICI;FR;;;WD)") && Grants(state, L"S-1-1-0", kRead) &&
                    !Grants(state, L"S-1-1-0", kWrite);
         },
         nullptr, false},
        {"a backups folder Everyone may write",
         [](const fs::path& state) {
             return MakeFolder(state) && MakeFolder(state / "backups", L"(A;OICI;FA;;;WD)") &&
                    Grants(state / "backups", L"S-1-1-0", kWrite);
         },
         "backups' can be written by other users (Everyone)", false},
        {"another owner",
         [](const fs::path& state) { return MakeFolder(state) && GiveAway(state); },
         "ramsel-q-update' belongs to another user (BUILTIN\\Users)", true},
        {"a junction to a folder elsewhere",
         [victim](const fs::path& state) { return MakeFolder(victim) && MakeJunction(state, victim); },
         "ramsel-q-update' is a link, not a folder of this tool's own", true, victim},
        {"a symbolic link to a folder elsewhere",
         [victim](const fs::path& state) { return MakeFolder(victim) && MakeFolderSymlink(state, victim); },
         "ramsel-q-update' is a link, not a folder of this tool's own", true, victim},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir.path() / std::to_string(&c - cases);
        fs::create_directory(root);
        const fs::path state = root / "ramsel-q-update";
        if (!c.arrange(state)) {
            std::printf("[ skipped    ] %s: cannot be arranged here\n", c.name);
            continue;
        }

        std::string why;
        const fs::path saved = sb::Save(state / "backups", UserBackup(), why);
        if (c.refused) {
            EXPECT_TRUE(saved.empty()) << saved;
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
        } else {
            EXPECT_FALSE(saved.empty()) << why;
            EXPECT_EQ(ReadFile(saved), BytesOf(UserBackup()));
        }

        std::FILE* err = ScratchFile();
        const bool logs = support_log::Open(state, err);
        my_msg_out_close();
        std::rewind(err);
        std::string said;
        for (int ch; (ch = std::fgetc(err)) != EOF;) said += static_cast<char>(ch);
        std::fclose(err);
        if (c.logs_refused) {
            EXPECT_FALSE(logs);
            EXPECT_EQ(said, "ramsel-q-update: running without a support log: " + why + "\n");
        } else {
            EXPECT_TRUE(logs) << said;
        }

        if (!c.victim.empty()) {
            EXPECT_TRUE(fs::is_empty(c.victim)) << "something was written through the link";
        }
        // The junction and the link go, what they lead to stays.
        ::RemoveDirectoryW(state.c_str());
    }
}

TEST(StateFolderWindows, TheToolsOwnFolderIsTheUsersAloneAndAcceptedAgain) {
    TempDir dir("ramselq-own");
    // Everyone may read what is made below, unless it brings its own list.
    ASSERT_TRUE(MakeFolder(dir.path(), L"(A;OICI;FR;;;WD)"));
    ASSERT_TRUE(Grants(dir.path(), L"S-1-1-0", kRead));
    const fs::path state = dir.path() / "state" / "ramsel-q-update";
    std::string why;
    const fs::path first = sb::Save(state / "backups", UserBackup(5), why);
    ASSERT_FALSE(first.empty()) << why;
    const fs::path second = sb::Save(state / "backups", UserBackup(2), why);
    ASSERT_FALSE(second.empty()) << why;
    EXPECT_EQ(second, state / "backups" / kSerial / "20261208T132509Z-2.rqsettings");
    EXPECT_EQ(ReadFile(first), BytesOf(UserBackup(5)));
    // The folders made above the tool's own are the user's alone too.
    for (const fs::path& p : {state.parent_path(), state, state / "backups", first.parent_path(), first, second})
        EXPECT_EQ(NotPrivate(p), "") << p;

    const state_folder::Folder again = state_folder::Open(state, why);
    EXPECT_TRUE(again.IsOpen()) << why;
    std::FILE* err = ScratchFile();
    EXPECT_TRUE(support_log::Open(state, err));
    my_msg_out_close();
    std::fclose(err);
}

TEST(StateFolderWindows, AFolderHeldOpenCannotBeRenamedOrReplaced) {
    TempDir dir("ramselq-held");
    const fs::path state = dir.path() / "ramsel-q-update";
    const fs::path aside = dir.path() / "elsewhere";
    std::string why;
    {
        const state_folder::Folder held = state_folder::Open(state, why);
        ASSERT_TRUE(held.IsOpen()) << why;
        EXPECT_FALSE(::MoveFileExW(state.c_str(), aside.c_str(), 0));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // The files inside go by path, so entries inside must still move.
        std::string error;
        ASSERT_EQ(held.WriteNew("a", "x", 1, error), state_folder::Outcome::Done) << error;
        EXPECT_EQ(held.Rename("a", "b", error), state_folder::Outcome::Done) << error;
        EXPECT_EQ(held.WriteNew("b", "y", 1, error), state_folder::Outcome::NameTaken);
        ASSERT_EQ(held.WriteNew("c", "z", 1, error), state_folder::Outcome::Done) << error;
        EXPECT_EQ(held.Rename("c", "b", error), state_folder::Outcome::NameTaken);
        EXPECT_EQ(Slurp(state / "b"), "x") << "an existing name was replaced";
        EXPECT_EQ(Slurp(state / "c"), "z");
    }
    EXPECT_TRUE(::MoveFileExW(state.c_str(), aside.c_str(), 0)) << "still held after the Folder was gone";
}

}  // namespace
