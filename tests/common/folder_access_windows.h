// What the Windows tests arrange on a folder's security and read back: its
// access list, its owner, a junction or a symbolic link in its place. Wine
// keeps of an access list only what a Unix mode holds, no owners, and makes
// no junctions, so each arrangement says whether the system took it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace folder_access {

constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kRead = FILE_READ_DATA | GENERIC_READ;

// This process's user, as SDDL text ("S-1-5-21-...").
std::wstring UserSid();
// The folder's security as SDDL text, for what ("D:(A;OICI;FA;;;WD)...",
// "O:BU").
std::wstring SecurityText(const std::filesystem::path& p, SECURITY_INFORMATION what);
// Gives folder p the access list sddl ("D:..."); true when it was taken.
bool SetAccess(const std::filesystem::path& p, const std::wstring& sddl);
// Whether p's access list, as the system kept it, allows sid (SDDL text) any
// of rights, in an entry that applies to p itself or, inherit_only, only to
// what is made inside: an arrangement counts only once read back.
bool Grants(const std::filesystem::path& p, const wchar_t* sid, DWORD rights, bool inherit_only = false);
// Gives folder p to BUILTIN\Users (only an elevated process may); true
// when the system kept it.
bool GiveAway(const std::filesystem::path& p);
// Makes link a junction to the folder target; false where the system
// cannot.
bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target);
// Makes link a symbolic link to the folder target (without the privilege
// where developer mode allows it); false where the system cannot.
bool MakeFolderSymlink(const std::filesystem::path& link, const std::filesystem::path& target);

}  // namespace folder_access
