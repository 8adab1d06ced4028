// The state folder's checks, for the other folders the tool relies on in
// Windows: the writers' lock's, which every user shares below %ProgramData%.
// A folder found in place is opened without following a link and judged on
// that handle, as the state folder's own are (state_folder_windows.cpp).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace state_folder {

// Who may have a say over a folder besides the user.
struct Trust {
    // A folder every user shares: SYSTEM and Administrators may own it
    // whether or not the process runs elevated (the system or an installer
    // made it), and another user may own it where an OWNER RIGHTS entry
    // takes the owner's own say (to change the access list) away. Only the
    // entries on the folder itself count, not those its files inherit.
    bool shared = false;
    // Rights on the folder that anyone may hold (FILE_ADD_FILE: a folder
    // every user makes files in).
    DWORD anyone_may = 0;
    // What to do, after a refusal for other writers; none: the caller says.
    const char* remedy = nullptr;
};

// Opens the folder at path as it is and judges it by trust:
//  - the handle (for the caller to close): while it is held the folder can
//    be neither renamed, deleted nor written by others (no sharing but
//    reading), so that what is opened inside by path is what was judged;
//  - INVALID_HANDLE_VALUE with why (naming path): missing, a link (a
//    junction or a symbolic link), not a folder, another owner, other
//    writers, or in use by a writer.
HANDLE OpenFound(const std::filesystem::path& path, const Trust& trust, std::string& why);

}  // namespace state_folder
