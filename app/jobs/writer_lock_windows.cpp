// The writers' lock on Windows: LockFileEx on one file per adapter location
// in %ProgramData%\ramsel-q-update\locks, a folder every user can reach
// whatever their elevation. The lock is the handle's: the system drops it
// when the handle is closed or the process ends, and a second handle, in
// this process or another, is refused at once.
//
// Any user may make those folders first, so an elevated run must never take
// them as it finds them: each is judged as the state folder's are (no link,
// owned by the user, SYSTEM or Administrators or with its owner's own say
// taken away, nobody else able to change it) and held while the lock file
// is opened inside, or the lock is refused with the reason.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "adapter/link.h"
#include "app/files/state_folder.h"
#include "app/files/state_folder_windows.h"
#include "app/jobs/writer_lock.h"

namespace writer_lock {

namespace fs = std::filesystem;

namespace {

#ifdef RAMSELQ_TEST_HOOKS
constexpr bool kTestHooks = true;
#else
constexpr bool kTestHooks = false;
#endif

constexpr const wchar_t* kPrefix = L"usb-";

// Every user may pass through the tool's folder; only the system and
// administrators may change it. The OWNER RIGHTS entries take away the say
// its maker would have as owner (to change the access list), so that a
// folder one user made is as safe for the next.
constexpr const wchar_t* kToolFolderSddl = L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;;0x1200a9;;;AU)(A;;0x1200a9;;;OW)";
// While it is being made, its maker, who may be no administrator, may also
// make the lock folder in it and then close it as above (READ_CONTROL,
// WRITE_DAC, list, traverse, add a folder).
constexpr const wchar_t* kToolFolderMakingSddl =
    L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;;0x1200a9;;;AU)(A;;0x1600ad;;;OW)";
// Every user may make lock files in the lock folder and open each one to
// lock it, but neither make folders in it nor change it.
constexpr const wchar_t* kLockFolderSddl =
    L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;;0x1200ab;;;AU)(A;OICIIO;GR;;;AU)(A;;0x1200a9;;;OW)";

constexpr state_folder::Trust kToolFolder{true, 0, nullptr};
constexpr state_folder::Trust kLockFolder{true, FILE_ADD_FILE, nullptr};
constexpr const char* kRemedy = "let an administrator delete it, and the tool makes it anew";

std::string SystemText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string Reason(const fs::path& path, DWORD error) {
    return "cannot lock: " + state_folder::Utf8(path) + ": " + SystemText(error);
}

fs::path ProgramData() {
    PWSTR folder = nullptr;
    fs::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder))) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

struct LocalFreer {
    void operator()(void* p) const { ::LocalFree(p); }
};
using Security = std::unique_ptr<void, LocalFreer>;

Security SecurityOf(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    return Security(sd);
}

// Makes dir with the access list sddl when missing (made tells whether it
// did); one that is there is judged afterwards.
DWORD MakeFolder(const fs::path& dir, const wchar_t* sddl, bool& made) {
    const Security sd = SecurityOf(sddl);
    if (!sd) return ::GetLastError();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    made = ::CreateDirectoryW(dir.c_str(), &sa) != 0;
    const DWORD e = made ? ERROR_SUCCESS : ::GetLastError();
    return e == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : e;
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using HeldFolder = std::unique_ptr<void, HandleCloser>;

// The folder dir, made with sddl when missing (made), opened and judged by
// trust: held, or not with why.
HeldFolder HoldFolder(const fs::path& dir, const wchar_t* sddl, const state_folder::Trust& trust, bool& made,
                      std::string& why) {
    if (const DWORD e = MakeFolder(dir, sddl, made)) {
        why = Reason(dir, e);
        return HeldFolder(INVALID_HANDLE_VALUE);
    }
    std::string refused;
    HeldFolder held(state_folder::OpenFound(dir, trust, refused));
    if (held.get() == INVALID_HANDLE_VALUE) why = "cannot lock: " + refused + ": " + kRemedy;
    return held;
}

}  // namespace

fs::path Directory() {
    if (kTestHooks) {
        const char* dir = std::getenv("RAMSELQ_TEST_LOCK_DIR");
        if (dir && fs::path(dir).is_absolute()) return dir;
    }
    const fs::path data = ProgramData();
    return data.empty() ? fs::path() : data / L"ramsel-q-update" / L"locks";
}

fs::path PathFor(const std::string& location) {
    if (!location.empty() && !sa_hid_is_port_path(location)) return {};
    const fs::path dir = Directory();
    if (dir.empty()) return {};
    // sa_hid_is_port_path keeps to characters that make one file name.
    const std::string name = location.empty() ? std::string("unplaced") : location;
    return dir / (kPrefix + std::wstring(name.begin(), name.end()) + L".lock");
}

bool Lock::Take(const std::string& location) {
    if (Held() && location == m_location) return true;
    Release();
    m_busy = false;
    const fs::path path = PathFor(location);
    if (path.empty()) {
        m_why = "cannot lock: the adapter's location is not one the tool can name a lock after";
        return false;
    }
    // The folder above is held first, so that the lock folder made inside
    // is made where it was judged.
    const fs::path tool_path = path.parent_path().parent_path();
    bool tool_made = false;
    bool lock_made = false;
    const HeldFolder tool_folder = HoldFolder(tool_path, kToolFolderMakingSddl, kToolFolder, tool_made, m_why);
    if (tool_folder.get() == INVALID_HANDLE_VALUE) return false;
    const HeldFolder lock_folder = HoldFolder(path.parent_path(), kLockFolderSddl, kLockFolder, lock_made, m_why);
    if (tool_made) {
        // Closed to its maker too, without touching what is inside (which
        // SetNamedSecurityInfo would). Left open, only its maker takes it.
        const Security closed = SecurityOf(kToolFolderSddl);
        if (closed) ::SetFileSecurityW(tool_path.c_str(), DACL_SECURITY_INFORMATION, closed.get());
    }
    if (lock_folder.get() == INVALID_HANDLE_VALUE) return false;
    // Read access is enough for LockFileEx, and every user has it; never
    // through a link, which could point anywhere.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_why = Reason(path, ::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(h);
        m_why = "cannot lock: " + state_folder::Utf8(path) + ": not a regular file";
        return false;
    }
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(h);
        m_busy = e == ERROR_LOCK_VIOLATION;
        m_why = m_busy ? std::string(kBusyText) : Reason(path, e);
        return false;
    }
    m_native = reinterpret_cast<std::intptr_t>(h);
    m_location = location;
    m_why.clear();
    return true;
}

void Lock::Release() {
    // Closing the handle releases the lock.
    if (m_native != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
    m_native = kNone;
    m_location.clear();
}

Lock::~Lock() { Release(); }

}  // namespace writer_lock
