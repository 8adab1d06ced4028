// The state folder on Windows. A folder or file of the tool's own is made
// with a protected access list (full control for the user, SYSTEM and
// Administrators), and a folder is held open without sharing deletion:
// while the tool holds it, nobody can rename or replace it, so the files
// inside go by path. One found in place is judged on the handle opened: a
// link (a junction or a symbolic link), another owner, or an access list
// that lets anyone else change it is refused. The writers' lock's folders
// are judged the same way (state_folder_windows.h).
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/files/state_folder.h"
#include "app/files/state_folder_windows.h"

namespace state_folder {

namespace fs = std::filesystem;

namespace {

// Rights on a folder (or, inherited, on what is made in it) that let their
// holder add, remove, rename or replace entries, or take the folder over.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Besides the user, who may hold them: SYSTEM, Administrators, and the two
// placeholders that stand for whoever owns an object (CREATOR OWNER in
// inherited entries, OWNER RIGHTS).
// OWNER RIGHTS counts only where the owner is trusted.
constexpr const wchar_t* kTrustedSids[] = {L"S-1-5-18", L"S-1-5-32-544", L"S-1-3-0"};
constexpr const wchar_t* kSystemSid = L"S-1-5-18";
constexpr const wchar_t* kAdministratorsSid = L"S-1-5-32-544";
constexpr const wchar_t* kOwnerRightsSid = L"S-1-3-4";
constexpr const char* kRemedy =
    "make it yours alone (its Properties, Security, Advanced: disable inheritance and leave only you, SYSTEM and "
    "Administrators)";
// The tool's own folders: the user's alone.
constexpr Trust kOwnFolder{false, 0, kRemedy};

struct LocalFreer {
    void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using LocalPtr = std::unique_ptr<std::remove_pointer_t<T>, LocalFreer>;

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string FromWide(const wchar_t* text, int len = -1) {
    if (!text || len == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, nullptr, nullptr);
    if (len < 0) out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// The system's words for error, without the line end and full stop, as the
// Linux messages are.
std::string SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD len = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = len ? FromWide(buffer, static_cast<int>(len)) : std::string();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

// "Not a directory", as on Linux.
std::string NotAFolderText() { return std::generic_category().message(ENOTDIR); }

LocalPtr<PSID> SidOf(const wchar_t* text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid)) return nullptr;
    return LocalPtr<PSID>(sid);
}

// "DOMAIN\name", or the SID's own text for an account the system cannot name.
std::string AccountName(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_len = 256;
    DWORD domain_len = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &name_len, domain, &domain_len, &use) && name_len > 0)
        return domain_len > 0 ? FromWide(domain) + "\\" + FromWide(name) : FromWide(name);
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "unknown account";
    const std::string shown = FromWide(text);
    ::LocalFree(text);
    return shown;
}

// Who the process is: the token's user, the owner it gives what it makes,
// and whether it runs elevated.
struct Token {
    std::vector<unsigned char> user;
    std::vector<unsigned char> owner;
    bool elevated = false;

    PSID User() const { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
    PSID Owner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner; }
};

bool ReadTokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part, std::vector<unsigned char>& into) {
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    if (size == 0) return false;
    into.resize(size);
    return ::GetTokenInformation(token, part, into.data(), size, &size) != 0;
}

// ERROR_SUCCESS, or what failed.
DWORD ReadToken(Token& me) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ::GetLastError();
    const Handle token(raw);
    if (!ReadTokenPart(raw, TokenUser, me.user) || !ReadTokenPart(raw, TokenOwner, me.owner))
        return ::GetLastError();
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    me.elevated = ::GetTokenInformation(raw, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
    return ERROR_SUCCESS;
}

bool SameSid(PSID a, const wchar_t* b) {
    const LocalPtr<PSID> sid = SidOf(b);
    return sid && ::EqualSid(a, sid.get());
}

// Whether an OWNER RIGHTS entry applies to the folder itself: then the
// owner has no say of its own beyond what the entries give.
bool OwnerRightsStand(const ACL* dacl) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) ||
            (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        // Allowed and denied entries keep the SID at the same place.
        const PSID sid = const_cast<DWORD*>(&static_cast<const ACCESS_ALLOWED_ACE*>(entry)->SidStart);
        if (SameSid(sid, kOwnerRightsSid)) return true;
    }
    return false;
}

// Empty when the folder open at handle is one trust accepts, else the reason.
std::string Judge(HANDLE handle, const fs::path& shown, const Token& me, const Trust& trust) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (const DWORD e = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                          &dacl, nullptr, &raw))
        return "cannot open " + Quoted(shown) + ": " + SystemText(e);
    const LocalPtr<PSECURITY_DESCRIPTOR> descriptor(raw);
    const std::string remedy = trust.remedy ? std::string(": ") + trust.remedy : std::string();
    // What an elevated user makes belongs to Administrators.
    const bool own = owner && (::EqualSid(owner, me.User()) || ::EqualSid(owner, me.Owner()) ||
                               ((me.elevated || trust.shared) && SameSid(owner, kAdministratorsSid)) ||
                               (trust.shared && SameSid(owner, kSystemSid)));
    if (!own && !(owner && trust.shared && dacl && OwnerRightsStand(dacl)))
        return Quoted(shown) + " belongs to another user (" + (owner ? AccountName(owner) : "no owner") + ")";
    if (!dacl) return Quoted(shown) + " can be written by other users (it has no access list)" + remedy;

    std::vector<LocalPtr<PSID>> trusted;
    for (const wchar_t* text : kTrustedSids) trusted.push_back(SidOf(text));
    if (own) trusted.push_back(SidOf(kOwnerRightsSid));
    std::vector<std::string> writers;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        // Entries that only deny take nothing away from the user; entries
        // inherited by what is made inside count as well (a file made here
        // would let that account change it), but not in a shared folder,
        // whose files are everyone's business.
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        if (trust.shared && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWriteRights & ~trust.anyone_may) == 0) continue;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (::EqualSid(sid, me.User()) || ::EqualSid(sid, me.Owner())) continue;
        bool known = false;
        for (const LocalPtr<PSID>& t : trusted) known = known || (t && ::EqualSid(sid, t.get()));
        if (known) continue;
        std::string name = AccountName(sid);
        if (std::find(writers.begin(), writers.end(), name) == writers.end()) writers.push_back(std::move(name));
    }
    if (writers.empty()) return {};
    std::string who;
    for (const std::string& name : writers) who += (who.empty() ? "" : ", ") + name;
    return Quoted(shown) + " can be written by other users (" + who + ")" + remedy;
}

// The access list the tool's folders and files are made with: full control
// for the user, SYSTEM and Administrators, none taken from the folder above
// (as Linux makes them 0700 and 0600 whatever the folder allows); a
// folder's entries are inherited by everything made inside. The user owns
// them even when elevated (where the system would give them to
// Administrators), so that a later run without elevation takes them.
LocalPtr<PSECURITY_DESCRIPTOR> OwnSecurity(const Token& me, bool folder) {
    wchar_t* user = nullptr;
    if (!::ConvertSidToStringSidW(me.User(), &user)) return nullptr;
    const std::wstring inherit = folder ? L"OICI" : L"";
    const std::wstring sddl = L"O:" + std::wstring(user) + L"D:P(A;" + inherit + L";FA;;;" + std::wstring(user) +
                              L")(A;" + inherit + L";FA;;;SY)(A;" + inherit + L";FA;;;BA)";
    ::LocalFree(user);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return LocalPtr<PSECURITY_DESCRIPTOR>(sd);
}

// The attributes the name itself shows. The handle's are the ones that
// count; Wine opens through a link made on the Unix side even with the
// reparse flag, but its name still shows the link.
DWORD NameAttributes(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

// The folder at path opened as it is (the link itself, not where it leads;
// never sharing deletion, so that it stays where it is while held) and
// judged by trust. The handle, or INVALID_HANDLE_VALUE with why.
HANDLE OpenJudged(const fs::path& path, const Token& me, const Trust& trust, DWORD share, std::string& why) {
    const HANDLE h = ::CreateFileW(path.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot open " + Quoted(path) + ": " + SystemText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        why = "cannot open " + Quoted(path) + ": " + SystemText(::GetLastError());
    } else if ((info.dwFileAttributes | NameAttributes(path)) & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = Quoted(path) + " is a link, not a folder of this tool's own";
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "cannot create " + Quoted(path) + ": " + NotAFolderText();
    } else if (std::string refused = Judge(h, path, me, trust); !refused.empty()) {
        why = std::move(refused);
    } else {
        return h;
    }
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

// The folder path as a folder of the tool's own: made when missing, then
// opened and judged. The handle, or INVALID_HANDLE_VALUE with why.
HANDLE OpenOwn(const fs::path& path, const Token& me, PSECURITY_DESCRIPTOR security, std::string& why) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        why = "cannot create " + Quoted(path) + ": " + SystemText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    return OpenJudged(path, me, kOwnFolder, FILE_SHARE_READ | FILE_SHARE_WRITE, why);
}

// Who the process is and the access list its folders are made with, or
// what failed (for the reason about path).
struct Maker {
    Token me;
    LocalPtr<PSECURITY_DESCRIPTOR> security;
    std::string why;
};

Maker ReadMaker(const fs::path& path) {
    Maker m;
    if (const DWORD e = ReadToken(m.me)) {
        m.why = "cannot open " + Quoted(path) + ": " + SystemText(e);
    } else if (m.security = OwnSecurity(m.me, true); !m.security) {
        m.why = "cannot create " + Quoted(path) + ": " + SystemText(::GetLastError());
    }
    return m;
}

// The folders above the tool's own, made for the user alone when missing
// (as Linux makes them 0700); those that exist stay as they are. Empty, or
// what failed.
std::string MakeAbove(const fs::path& dir, PSECURITY_DESCRIPTOR security) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return {};
    const fs::path parent = dir.parent_path();
    if (parent != dir) {
        if (std::string e = MakeAbove(parent, security); !e.empty()) return e;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    if (::CreateDirectoryW(dir.c_str(), &attributes)) return {};
    const DWORD e = ::GetLastError();
    if (e == ERROR_ALREADY_EXISTS && fs::is_directory(dir, ec)) return {};  // made meanwhile by another process
    return e == ERROR_ALREADY_EXISTS ? NotAFolderText() : SystemText(e);
}

// "C:\..." or a share ("\\server\..."); not "\..." on the current drive.
bool IsAbsolute(const std::wstring& p) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive = p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
                       p[1] == L':' && separator(p[2]);
    const bool share = p.size() >= 3 && separator(p[0]) && separator(p[1]) && !separator(p[2]);
    return drive || share;
}

bool NameTakenError(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }

}  // namespace

fs::path StateHome() {
    const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA");
    if (value && IsAbsolute(value)) return fs::path(value);
    PWSTR folder = nullptr;
    fs::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

const char* NoStateHomeReason() { return "the local application data folder (LOCALAPPDATA) is not known"; }

void Folder::Close() {
    if (m_native != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
    m_native = kNone;
}

Outcome Folder::WriteNew(const std::string& name, const void* data, std::size_t len, std::string& error) const {
    const fs::path path = m_path / name;
    Token me;
    if (const DWORD e = ReadToken(me)) {
        error = SystemText(e);
        return Outcome::NotMade;
    }
    const LocalPtr<PSECURITY_DESCRIPTOR> security = OwnSecurity(me, false);
    if (!security) {
        error = SystemText(::GetLastError());
        return Outcome::NotMade;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // CREATE_NEW never opens what is there, and with the reparse flag never
    // goes through a link.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        error = SystemText(e);
        return NameTakenError(e) ? Outcome::NameTaken : Outcome::NotMade;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    bool written = true;
    while (written && len > 0) {
        const DWORD chunk = len > 0x10000000 ? 0x10000000 : static_cast<DWORD>(len);
        DWORD n = 0;
        written = ::WriteFile(h, p, chunk, &n, nullptr) && n > 0;
        p += n;
        len -= n;
    }
    written = written && ::FlushFileBuffers(h);
    DWORD e = written ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(h) && written) {
        written = false;
        e = ::GetLastError();
    }
    if (!written) {
        error = SystemText(e);
        ::DeleteFileW(path.c_str());
        return Outcome::NotWritten;
    }
    return Outcome::Done;
}

Outcome Folder::Rename(const std::string& from, const std::string& to, std::string& error) const {
    // Without MOVEFILE_REPLACE_EXISTING an existing name stays as it is.
    if (::MoveFileExW((m_path / from).c_str(), (m_path / to).c_str(), MOVEFILE_WRITE_THROUGH)) return Outcome::Done;
    const DWORD e = ::GetLastError();
    error = SystemText(e);
    return NameTakenError(e) ? Outcome::NameTaken : Outcome::NotMade;
}

void Folder::Remove(const std::string& name) const { ::DeleteFileW((m_path / name).c_str()); }

// NTFS keeps its entries in its journal; a folder handle cannot be flushed
// without write access.
void Folder::Sync() const {}

HANDLE OpenFound(const fs::path& path, const Trust& trust, std::string& why) {
    Token me;
    if (const DWORD e = ReadToken(me)) {
        why = "cannot open " + Quoted(path) + ": " + SystemText(e);
        return INVALID_HANDLE_VALUE;
    }
    // Sharing only reading keeps writers out while the handle is held: an
    // empty folder could otherwise be turned into a junction meanwhile.
    return OpenJudged(path, me, trust, FILE_SHARE_READ, why);
}

Folder OpenIn(const Folder& parent, const fs::path& name, std::string& why) {
    Folder folder;
    const fs::path path = parent.Path() / name;
    const Maker maker = ReadMaker(path);
    if (!maker.why.empty()) {
        why = maker.why;
        return folder;
    }
    const HANDLE h = OpenOwn(path, maker.me, maker.security.get(), why);
    if (h == INVALID_HANDLE_VALUE) return folder;
    folder.m_native = reinterpret_cast<std::intptr_t>(h);
    folder.m_path = path;
    return folder;
}

Folder Open(const fs::path& dir, std::string& why) {
    Folder folder;
    const fs::path name = dir.filename();
    const fs::path above = dir.parent_path();
    if (name.empty() || name == "." || name == ".." || above.empty()) {
        why = "cannot use " + Quoted(dir) + " as a folder";
        return folder;
    }
    const Maker maker = ReadMaker(dir);
    if (!maker.why.empty()) {
        why = maker.why;
        return folder;
    }
    if (const std::string e = MakeAbove(above, maker.security.get()); !e.empty()) {
        why = "cannot create " + Quoted(dir) + ": " + e;
        return folder;
    }
    const HANDLE h = OpenOwn(dir, maker.me, maker.security.get(), why);
    if (h == INVALID_HANDLE_VALUE) return folder;
    folder.m_native = reinterpret_cast<std::intptr_t>(h);
    folder.m_path = dir;
    return folder;
}

ReadOnlyFile OpenRegularFile(const fs::path& path) {
    ReadOnlyFile r;
    // Opening never waits on Windows; what is opened is read only when it is
    // a file on a disk (not a folder, a pipe or a device such as CON). Links
    // are followed, as on Linux.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.error = SystemText(::GetLastError());
        return r;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        r.not_regular = true;
        return r;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        r.error = std::generic_category().message(errno);
        ::CloseHandle(h);
        return r;
    }
    r.file = ::_fdopen(fd, "rb");
    if (!r.file) {
        r.error = std::generic_category().message(errno);
        ::_close(fd);  // closes the handle too
    }
    return r;
}

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

std::string UtcText(int64_t time, const char* format) {
    const __time64_t t = time;
    std::tm utc{};
    if (::_gmtime64_s(&utc, &t) != 0) {
        // Before 1970 or past 3000: fields strftime takes (it aborts on others).
        utc = std::tm{};
        utc.tm_mday = 1;
    }
    char text[40] = {};
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace state_folder
