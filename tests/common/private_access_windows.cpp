/*
 * Reads the owner and access list of a path in one call and checks them against the user in this
 * process's token. The checks run in order (a list is present, the user owns the path, the allow
 * entries name no one else), and the first that fails gives the text returned.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "common/private_access.h"

namespace {

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    std::string shown;
    for (const wchar_t* c = text; *c; ++c) shown += static_cast<char>(*c);  // SIDs are ASCII
    ::LocalFree(text);
    return shown;
}

}  // namespace

std::string NotPrivate(const std::filesystem::path& p) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return "missing";
    std::string fault;
    // Windows takes a null list as full access for everyone, so it is a finding here, unlike an
    // empty list.
    if (!dacl) fault = "no access list";
    HANDLE token = nullptr;
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    ::CloseHandle(token);
    // me points into user's buffer, which has to stay alive until the last EqualSid.
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // Made elevated, it would belong to Administrators unless the tool says otherwise.
    if (fault.empty() && !(owner && ::EqualSid(owner, me))) fault = "owned by " + (owner ? SidText(owner) : "nobody");
    for (DWORD i = 0; dacl && i < dacl->AceCount && fault.empty(); ++i) {
        void* entry = nullptr;
        ::GetAce(dacl, i, &entry);
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The SID is stored inside the entry itself, beginning at SidStart.
        const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        const std::string text = SidText(sid);
        if (!::EqualSid(sid, me) && text != "S-1-5-18" && text != "S-1-5-32-544") fault = "access for " + text;
    }
    ::LocalFree(sd);
    return fault;
}
