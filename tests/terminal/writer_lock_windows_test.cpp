// The writers' lock's folders on Windows, %ProgramData%\ramsel-q-update and
// its locks folder, as another user or an installer may have left them
// before the tool came: any user can make them first, and an elevated run
// must never lock through folders someone else can change. Each row
// arranges the folders, reads the arrangement back, then takes the lock;
// a row this system cannot arrange is skipped with a line (Wine keeps of an
// access list only what a Unix mode holds: the user's, SYSTEM's and
// Everyone's entries; no owners, and no junctions or links). The folders the
// tool makes itself must pass its own check again. The cases change
// %ProgramData% itself, so the test runs in a Wine prefix of its own
// (tests/terminal.cmake).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app/files/state_folder.h"
#include "app/jobs/writer_lock.h"
#include "app/terminal/command_line.h"
#include "app/terminal/exit_status.h"
#include "common/folder_access_windows.h"
#include "terminal/terminal_fixture.h"

namespace {

using namespace folder_access;
using namespace terminal_test;
namespace fs = std::filesystem;

// Full control for SYSTEM and Administrators, reading for everyone: what an
// installer's folder below %ProgramData% has.
const std::wstring kInstallers = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";
constexpr DWORD kChange = kWrite | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE | WRITE_DAC | WRITE_OWNER;

struct Folders {
    fs::path locks = writer_lock::Directory();
    fs::path tool = locks.parent_path();
    fs::path elsewhere = tool.parent_path() / "ramselq-test-elsewhere";
};

// Makes folder p with the access list sddl; true when the system kept it.
bool Make(const fs::path& p, const std::wstring& sddl) {
    std::error_code ignored;
    fs::create_directories(p, ignored);
    return SetAccess(p, sddl);
}

// Removes what a row left, links first (never what they lead to): the
// folders get an access list that lets the user remove them.
void Clear(const Folders& f) {
    for (const fs::path& p : {f.locks, f.tool}) {
        if (::GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ::RemoveDirectoryW(p.c_str());
    }
    for (const fs::path& p : {f.locks, f.tool, f.elsewhere}) SetAccess(p, L"D:(A;OICI;FA;;;" + UserSid() + L")");
    std::error_code ignored;
    fs::remove_all(f.tool, ignored);
    fs::remove_all(f.elsewhere, ignored);
}

// The access list as the system kept it, for a failure's message.
std::string Shown(const fs::path& p) {
    const std::wstring text = SecurityText(p, DACL_SECURITY_INFORMATION);
    return std::string(text.begin(), text.end());  // SDDL is ASCII
}

bool Empty(const fs::path& p) {
    std::error_code ignored;
    return !fs::exists(p, ignored) || fs::is_empty(p, ignored);
}

struct Row {
    const char* name;
    // Leaves the folders (none there yet) as someone else did; false when
    // this system cannot arrange it.
    std::function<bool(const Folders& f)> arrange;
    const char* refused;  // part of the reason; null: the lock is taken
};

TEST(WriterLockFolders, FoldersOthersCanChangeAreRefusedWithTheReason) {
    const Folders f;
    ASSERT_FALSE(f.locks.empty());
    const std::string location = "1-4";
    const Row rows[] = {
        {"an installer's: SYSTEM and Administrators change them, everyone reads",
         [](const Folders& f) { return Make(f.tool, kInstallers) && Make(f.locks, kInstallers); }, nullptr},
        {"the tool's folder Everyone may change",
         [](const Folders& f) {
             return Make(f.tool, kInstallers + L"(A;;FA;;;WD)") && Grants(f.tool, L"S-1-1-0", kWrite);
         },
         "ramsel-q-update' can be written by other users (Everyone): let an administrator delete it, and the tool "
         "makes it anew"},
        {"the lock folder Everyone may change",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;OICI;FA;;;WD)") &&
                    Grants(f.locks, L"S-1-1-0", kWrite);
         },
         "locks' can be written by other users (Everyone): let an administrator delete it"},
        {"Users may make folders in the lock folder",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;;0x1200af;;;BU)") &&
                    Grants(f.locks, L"S-1-5-32-545", FILE_ADD_SUBDIRECTORY);
         },
         "locks' can be written by other users (BUILTIN\\Users)"},
        {"Users may delete the lock folder",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;;0x1300a9;;;BU)") &&
                    Grants(f.locks, L"S-1-5-32-545", DELETE);
         },
         "locks' can be written by other users (BUILTIN\\Users)"},
        {"Users may change the tool folder's access list",
         [](const Folders& f) {
             return Make(f.tool, kInstallers + L"(A;;0x1600a9;;;BU)") && Grants(f.tool, L"S-1-5-32-545", WRITE_DAC);
         },
         "ramsel-q-update' can be written by other users (BUILTIN\\Users)"},
        {"Users may make lock files: what the lock folder is for",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;;0x1200ab;;;BU)") &&
                    Grants(f.locks, L"S-1-5-32-545", FILE_ADD_FILE) &&
                    !Grants(f.locks, L"S-1-5-32-545", kChange & ~FILE_ADD_FILE);
         },
         nullptr},
        {"lock files that would be Everyone's: only the folder itself counts",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;OIIO;GA;;;WD)") &&
                    Grants(f.locks, L"S-1-1-0", kWrite, true);
         },
         nullptr},
        {"another owner",
         [](const Folders& f) { return Make(f.tool, kInstallers) && GiveAway(f.tool); },
         "ramsel-q-update' belongs to another user (BUILTIN\\Users): let an administrator delete it"},
        {"another owner whose own say an OWNER RIGHTS entry takes away",
         [](const Folders& f) {
             return Make(f.tool, kInstallers + L"(A;;0x1200a9;;;OW)") && Grants(f.tool, L"S-1-3-4", kRead) &&
                    GiveAway(f.tool);
         },
         nullptr},
        {"a junction in place of the lock folder",
         [](const Folders& f) {
             return Make(f.tool, kInstallers) && Make(f.elsewhere, kInstallers) && MakeJunction(f.locks, f.elsewhere);
         },
         "locks' is a link, not a folder of this tool's own"},
        {"a symbolic link in place of the tool's folder",
         [](const Folders& f) { return Make(f.elsewhere, kInstallers) && MakeFolderSymlink(f.tool, f.elsewhere); },
         "ramsel-q-update' is a link, not a folder of this tool's own"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Clear(f);
        if (!r.arrange(f)) {
            std::printf("[ skipped    ] %s: cannot be arranged here\n", r.name);
            continue;
        }
        writer_lock::Lock lock;
        const bool taken = lock.Take(location);
        if (r.refused) {
            EXPECT_FALSE(taken);
            EXPECT_FALSE(lock.Busy());
            EXPECT_EQ(lock.Why().rfind("cannot lock: '", 0), 0u) << lock.Why();
            EXPECT_NE(lock.Why().find(r.refused), std::string::npos) << lock.Why();
            EXPECT_TRUE(Empty(f.elsewhere)) << "a lock file was made through the link";
            std::error_code ignored;
            EXPECT_FALSE(fs::exists(writer_lock::PathFor(location), ignored)) << "a lock file was made";
        } else {
            EXPECT_TRUE(taken) << lock.Why();
        }
    }
    Clear(f);
}

// Whether the system keeps an access list as given (an entry for Users),
// tried on scratch.
bool KeepsAccessLists(const fs::path& scratch) {
    const bool kept =
        Make(scratch, L"D:P(A;OICI;FA;;;SY)(A;;0x1200a9;;;BU)") && Grants(scratch, L"S-1-5-32-545", kRead);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return kept;
}

void ExpectTheToolsAccessLists(const Folders& f) {
    const wchar_t* authenticated = L"S-1-5-11";
    EXPECT_FALSE(Grants(f.tool, authenticated, kChange)) << Shown(f.tool);
    EXPECT_TRUE(Grants(f.locks, authenticated, FILE_ADD_FILE)) << Shown(f.locks);
    EXPECT_FALSE(Grants(f.locks, authenticated, kChange & ~FILE_ADD_FILE)) << Shown(f.locks);
    for (const fs::path& p : {f.tool, f.locks}) {
        EXPECT_TRUE(Grants(p, L"S-1-3-4", kRead)) << Shown(p);
        EXPECT_FALSE(Grants(p, L"S-1-3-4", kChange)) << Shown(p);
    }
}

// Where nobody was before: the folders the tool makes let every user make
// lock files but change neither folder, keep the maker's own say away, and
// pass the tool's own check the next time (for the next user as well: what
// tells that user apart is the owner, which the OWNER RIGHTS entry answers).
TEST(WriterLockFolders, TheFoldersTheToolMakesAreAcceptedAgain) {
    const Folders f;
    Clear(f);
    const std::string location = "1-4";
    {
        writer_lock::Lock first;
        ASSERT_TRUE(first.Take(location)) << first.Why();
        writer_lock::Lock second;
        EXPECT_FALSE(second.Take(location));
        EXPECT_TRUE(second.Busy()) << second.Why();
    }
    // Wine gives what it makes the access list of a Unix mode instead.
    if (!KeepsAccessLists(f.elsewhere)) {
        std::printf("[ skipped    ] the access lists of the folders made: this system does not keep them\n");
    } else {
        ExpectTheToolsAccessLists(f);
    }
    writer_lock::Lock again;
    EXPECT_TRUE(again.Take(location)) << again.Why();
    EXPECT_TRUE(again.Take("1-5")) << again.Why();
    Clear(f);
}

// The terminal's commands meet a refused lock as they meet any lock that
// cannot be taken: the reason on standard error, failed, and not a single
// report to the adapter.
TEST(WriterLockFolders, ACommandBeforeAFolderOthersCanChangeSendsTheAdapterNothing) {
    const Folders f;
    Clear(f);
    ASSERT_TRUE(Make(f.tool, kInstallers) && Make(f.locks, kInstallers + L"(A;OICI;FA;;;WD)"));
    ASSERT_TRUE(Grants(f.locks, L"S-1-1-0", kWrite));
    for (const std::vector<const char*>& args : {std::vector<const char*>{"ramsel-q-update", "--update", "--yes"},
                                                 std::vector<const char*>{"ramsel-q-update", "--search"}}) {
        SCOPED_TRACE(args[1]);
        auto adapter = Plug(Model(0x0205, kOlder));
        Files files;
        const int status = command_line::Handle(static_cast<int>(args.size()), args.data(),
                                                files.in, files.out, files.err)
                               .value_or(-1);
        const Outcome o = files.Took(status);
        EXPECT_EQ(o.status, exit_status::kFailed) << o.err;
        EXPECT_NE(o.err.find("cannot lock: '" + state_folder::Utf8(f.locks) +
                             "' can be written by other users (Everyone)"),
                  std::string::npos)
            << o.err;
        const auto wire = adapter->model().transcript();
        EXPECT_EQ(std::count_if(wire.begin(), wire.end(),
                                [](const emu::TranscriptEntry& e) {
                                    using Kind = emu::TranscriptEntry::Kind;
                                    return e.kind == Kind::FeatureSet || e.kind == Kind::FeatureGet ||
                                           e.kind == Kind::Write;
                                }),
                  0)
            << adapter->model().transcript_text().substr(0, 2000);
    }
    Clear(f);
}

}  // namespace
