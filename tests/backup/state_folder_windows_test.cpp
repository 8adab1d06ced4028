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
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "adapter/msg_log.h"
#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "backup/backup_test_util.h"
#include "common/private_access.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

std::wstring UserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[256];
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    const std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// The folder's access list as SDDL text ("D:(A;OICI;FA;;;WD)..."), and its
// owner's SID ("O:S-1-5-32-545...").
std::wstring SecurityText(const fs::path& p, SECURITY_INFORMATION what) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr);
    const std::wstring shown = text ? text : L"";
    ::LocalFree(text);
    ::LocalFree(sd);
    return shown;
}

// Gives folder p the access list sddl ("D:..."); true when it was taken.
bool SetAccess(const fs::path& p, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return set == ERROR_SUCCESS;
}

// A folder only the user, SYSTEM and Administrators may use (what the
// hostile cases start from), with the entries of sddl_extra added.
bool MakeFolder(const fs::path& p, const std::wstring& sddl_extra = L"") {
    fs::create_directories(p);
    return SetAccess(p, L"D:P(A;OICI;FA;;;" + UserSid() + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + sddl_extra);
}

constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kRead = FILE_READ_DATA | GENERIC_READ;

// Whether p's access list, as the system kept it, allows sid (SDDL text) any
// of rights, in an entry that applies to p itself or, inherit_only, only to
// what is made inside: an arrangement counts only once read back.
bool Grants(const fs::path& p, const wchar_t* sid, DWORD rights, bool inherit_only = false) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &sd) != ERROR_SUCCESS)
        return false;
    PSID wanted = nullptr;
    ::ConvertStringSidToSidW(sid, &wanted);
    bool found = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ::GetAce(dacl, i, &entry);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        found = found || (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & rights) &&
                          ((allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0) == inherit_only &&
                          ::EqualSid(const_cast<DWORD*>(&allowed->SidStart), wanted));
    }
    ::LocalFree(wanted);
    ::LocalFree(sd);
    return found;
}

bool EnablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool found = ::LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid);
    const bool done = found && ::AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
                      ::GetLastError() == ERROR_SUCCESS;
    ::CloseHandle(token);
    return done;
}

// Gives folder p to BUILTIN\Users (only an elevated process may); true
// when the system kept it.
bool GiveAway(const fs::path& p) {
    EnablePrivilege(L"SeRestorePrivilege");
    PSID users = nullptr;
    ::ConvertStringSidToSidW(L"S-1-5-32-545", &users);
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION, users, nullptr, nullptr, nullptr);
    ::LocalFree(users);
    return set == ERROR_SUCCESS && SecurityText(p, OWNER_SECURITY_INFORMATION) == L"O:BU";
}

// Makes link a junction to the folder target; false where the system
// cannot.
bool MakeJunction(const fs::path& link, const fs::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    const HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The mount point's reparse data: the NT path, then an empty print name.
    const std::wstring nt = L"\\??\\" + target.wstring();
    const WORD name_bytes = static_cast<WORD>(nt.size() * sizeof(wchar_t));
    std::vector<unsigned char> data(8 + 8 + name_bytes + 2 * sizeof(wchar_t), 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD data_len = static_cast<WORD>(data.size() - 8);
    const WORD offsets[4] = {0, name_bytes, static_cast<WORD>(name_bytes + sizeof(wchar_t)), 0};
    std::memcpy(&data[0], &tag, 4);
    std::memcpy(&data[4], &data_len, 2);
    std::memcpy(&data[8], offsets, sizeof offsets);
    std::memcpy(&data[16], nt.data(), name_bytes);
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                        nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made;
}

// Makes link a symbolic link to the folder target (without the privilege
// where developer mode allows it); false where the system cannot.
bool MakeFolderSymlink(const fs::path& link, const fs::path& target) {
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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

        std::FILE* err = std::tmpfile();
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
    std::FILE* err = std::tmpfile();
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
