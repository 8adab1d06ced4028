/*
 * Puts a folder into a chosen security state through the Win32 security and reparse-point calls,
 * and reads back what the system kept. Access lists and owners travel as SDDL text: SetAccess
 * turns text into a list, SecurityText turns a descriptor into text, and Grants looks at the
 * entries themselves. GiveAway trusts its own read-back rather than the setter's result alone, and
 * MakeFolderSymlink goes by the link's attributes. Failures come back as false or empty text, so a
 * caller can skip a case.
 */
#include "common/folder_access_windows.h"

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace folder_access {

namespace fs = std::filesystem;

namespace {

bool EnablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool found = ::LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid);
    // AdjustTokenPrivileges also returns nonzero when the token lacks the privilege; only the last
    // error, then ERROR_NOT_ALL_ASSIGNED, tells the difference, so it must be read before any
    // other call.
    const bool done = found && ::AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
                      ::GetLastError() == ERROR_SUCCESS;
    ::CloseHandle(token);
    return done;
}

}  // namespace

std::wstring UserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    // Room for the TOKEN_USER and the SID its pointer leads to, which lies in this same buffer; a
    // SID takes at most 68 bytes.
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

bool SetAccess(const fs::path& p, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Points into sd rather than to a copy, so sd may be freed only after the list has been set.
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // The PROTECTED flag cuts off entries inherited from the parent folder, leaving just those in
    // sddl.
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return set == ERROR_SUCCESS;
}

bool Grants(const fs::path& p, const wchar_t* sid, DWORD rights, bool inherit_only) {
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
        // The type test comes first because Mask and SidStart are laid out this way only in some
        // entry types. One shared bit of rights is enough, and the inherit-only flag must equal
        // the argument: (A;OICIIO;GA;;;WD) matches only with inherit_only true.
        found = found || (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & rights) &&
                          ((allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0) == inherit_only &&
                          ::EqualSid(const_cast<DWORD*>(&allowed->SidStart), wanted));
    }
    ::LocalFree(wanted);
    ::LocalFree(sd);
    return found;
}

bool GiveAway(const fs::path& p) {
    // The result is ignored: without the privilege, setting a foreign owner fails below and the
    // function returns false.
    EnablePrivilege(L"SeRestorePrivilege");
    PSID users = nullptr;
    ::ConvertStringSidToSidW(L"S-1-5-32-545", &users);
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION, users, nullptr, nullptr, nullptr);
    ::LocalFree(users);
    return set == ERROR_SUCCESS && SecurityText(p, OWNER_SECURITY_INFORMATION) == L"O:BU";
}

bool MakeJunction(const fs::path& link, const fs::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    const HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The mount point's reparse data: the NT path, then an empty print name.
    const std::wstring nt = L"\\??\\" + target.wstring();
    const WORD name_bytes = static_cast<WORD>(nt.size() * sizeof(wchar_t));
    // An 8-byte header, four WORDs, the name, and a terminator for each of the two names. For the
    // target C:\t the NT path has 8 characters, so 16 bytes: 36 in all, and data_len, which leaves
    // out the header, is 28.
    std::vector<unsigned char> data(8 + 8 + name_bytes + 2 * sizeof(wchar_t), 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD data_len = static_cast<WORD>(data.size() - 8);
    // Offset and length of the NT path, then of the print name, in bytes without terminators: 0,
    // 16, 18, 0 in that example.
    const WORD offsets[4] = {0, name_bytes, static_cast<WORD>(name_bytes + sizeof(wchar_t)), 0};
    std::memcpy(&data[0], &tag, 4);
    std::memcpy(&data[4], &data_len, 2);
    std::memcpy(&data[8], offsets, sizeof offsets);
    std::memcpy(&data[16], nt.data(), name_bytes);
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                        nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    // Comes after CloseHandle, since the handle shares nothing and would block the removal.
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made;
}

bool MakeFolderSymlink(const fs::path& link, const fs::path& target) {
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace folder_access
