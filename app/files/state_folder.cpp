// What the state folder's two systems share; state_folder_posix.cpp and
// state_folder_windows.cpp hold the rest.
#include "app/files/state_folder.h"

#include <type_traits>
#include <utility>

namespace state_folder {

namespace fs = std::filesystem;

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept
    : m_native(std::exchange(other.m_native, kNone)), m_path(std::move(other.m_path)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        Close();
        m_native = std::exchange(other.m_native, kNone);
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::string Utf8(const fs::path& p) {
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        return p.string();  // the bytes as the system holds them
    } else {
        const std::u8string text = p.u8string();
        return std::string(text.begin(), text.end());
    }
}

std::string Quoted(const fs::path& p) { return "'" + Utf8(p) + "'"; }

}  // namespace state_folder
