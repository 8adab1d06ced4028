// What the state folder's two systems share; state_folder_posix.cpp and
// state_folder_windows.cpp hold the rest.
#include "app/files/state_folder.h"

#include <cstddef>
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

namespace {

// A path's own characters as text: on Linux the bytes as the system holds
// them; on Windows UTF-16, where a name may hold a lone surrogate that
// path::u8string() would throw on, shown as U+FFFD instead.
template <typename Char>
std::string TextOf(const std::basic_string<Char>& native) {
    if constexpr (sizeof(Char) == 1) {
        return std::string(native.begin(), native.end());
    } else {
        std::string out;
        const auto append = [&out](char32_t c) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | c >> 6);
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | c >> 12);
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | c >> 18);
                out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        };
        for (std::size_t i = 0; i < native.size(); ++i) {
            char32_t c = static_cast<char16_t>(native[i]);
            const bool high = c >= 0xD800 && c <= 0xDBFF;
            const char32_t next = i + 1 < native.size() ? static_cast<char16_t>(native[i + 1]) : 0;
            if (high && next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            append(c);
        }
        return out;
    }
}

}  // namespace

std::string Utf8(const fs::path& p) { return TextOf(p.native()); }

std::string Quoted(const fs::path& p) { return "'" + Utf8(p) + "'"; }

}  // namespace state_folder
