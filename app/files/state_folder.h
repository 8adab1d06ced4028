// The tool's own folders below the state directory (the support logs, the
// settings backups), and the few file operations the backups need in them.
// A folder of the tool's own is made for the user alone and used only while
// it is still the user's alone: one that is a link, belongs to another user,
// or can be written by other users is refused with the reason, so that
// nobody else can read the user's settings or swap files under the tool.
//
// Linux: folders are made with mode 0700 and opened one by one without
// following links; a Folder holds the descriptor and the operations below go
// on from it (openat, linkat), so a folder swapped after the check is never
// the one written into. Windows: folders are made with a protected access
// list (the user, SYSTEM and Administrators); a Folder holds a handle that
// does not share deletion, so the folder cannot be renamed or replaced while
// the tool holds it, and the operations go by path inside it.
//
// The folders above the tool's own (the home, ~/.local/state,
// $XDG_STATE_HOME, %LOCALAPPDATA%) are the user's business: they are made
// for the user alone when missing, and taken as they are.
//
// Paths shown to the user (messages, the JSON output, the logs) go through
// Utf8: on Windows path::string() would use the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace state_folder {

// The folder the system keeps a user's application state in: Linux
// $XDG_STATE_HOME, or $HOME/.local/state when it is unset, empty or relative
// (the XDG base directory rules); Windows %LOCALAPPDATA% when it is an
// absolute path, else the known folder LocalAppData. Empty when not known.
std::filesystem::path StateHome();
// Why StateHome() is empty, as messages put it: "neither XDG_STATE_HOME nor
// HOME is an absolute path"; on Windows "the local application data folder
// (LOCALAPPDATA) is not known".
const char* NoStateHomeReason();

// How a file operation inside a Folder ended.
enum class Outcome {
    Done,
    NameTaken,   // the name is in use (a file, a folder or a link); nothing changed
    NotMade,     // failed, error says why; nothing changed
    NotWritten,  // WriteNew made the file but could not write or flush it; it is gone again
};

// An open folder of the tool's own (move-only): a descriptor on Linux, a
// handle on Windows, and its path for messages. Names given to its
// operations are single path components.
class Folder {
public:
    Folder() = default;  // holds nothing
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool IsOpen() const { return m_native != kNone; }
    const std::filesystem::path& Path() const { return m_path; }

    // Makes name as a new file for the user alone (never over an existing
    // name, never through a link), writes len bytes of data into it and
    // flushes them to disk. On anything but Done, error holds the system's
    // words for what failed.
    Outcome WriteNew(const std::string& name, const void* data, std::size_t len, std::string& error) const;
    // Gives the file from the name to (from is gone afterwards); an existing
    // to is never replaced (NameTaken, from stays).
    Outcome Rename(const std::string& from, const std::string& to, std::string& error) const;
    // Removes the file name, quietly.
    void Remove(const std::string& name) const;
    // Flushes the folder's entries to disk (nothing to do on Windows).
    void Sync() const;

private:
    friend Folder Open(const std::filesystem::path& dir, std::string& why);
    friend Folder OpenIn(const Folder& parent, const std::filesystem::path& name, std::string& why);
    void Close();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_native = kNone;
    std::filesystem::path m_path;
};

// Opens dir as a folder of the tool's own, making it and every missing
// folder above it first. Not open on failure, with the reason (naming the
// folder) in why.
Folder Open(const std::filesystem::path& dir, std::string& why);
// The same for the folder name inside the folder of the tool's own parent.
Folder OpenIn(const Folder& parent, const std::filesystem::path& name, std::string& why);

// A file opened for reading by OpenRegularFile.
struct ReadOnlyFile {
    std::FILE* file = nullptr;  // for the caller to fclose; null on failure
    bool not_regular = false;   // opened, but not a regular file (so left unread)
    std::string error;          // why it could not be opened, when it is neither
};
// Opens path for reading, in binary, when it is a regular file, without
// waiting on whatever else stands under its name (a FIFO, a device).
ReadOnlyFile OpenRegularFile(const std::filesystem::path& path);

// "'path'", the way reasons name a path.
std::string Quoted(const std::filesystem::path& p);
// The path's text in UTF-8 (on Linux the bytes as they are).
std::string Utf8(const std::filesystem::path& p);

// This process's id (for names of temporary files).
long ProcessId();
// time (seconds since 1970) in UTC, through strftime's format; a time the
// system cannot take shows as the first of January 1900 on Windows.
std::string UtcText(int64_t time, const char* format);

}  // namespace state_folder
