#include "app/terminal/console.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <hidapi/hidapi.h>

#include "adapter/globals.h"

namespace console {

AdapterSession::AdapterSession() {
    hid_init();
    thread_stop = false;
}

AdapterSession::~AdapterSession() {
    if (pHidDevice) hid_close(pHidDevice);
    pHidDevice = nullptr;
    // The handle and the list are released before hid_exit, and nulled so that no later code uses
    // them.
    hid_free_enumeration(pDevices);
    pDevices = nullptr;
    hid_exit();
}

namespace {

// The length of the UTF-8 sequence at text[at] when it is well formed (the
// shortest form, no surrogate, at most U+10FFFF) and shows a character: not
// a control of the C1 range (U+0080 to U+009F) and none of the marks that
// turn the direction of the text around it (U+202A to U+202E, U+2066 to
// U+2069). 0 otherwise.
size_t ShownUtf8(const std::string& text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t len;
    uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + len > text.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3Fu);
    }
    const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp <= 0x9F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return 0;
    return len;
}

}  // namespace

std::string Printable(const std::string& text) {
    const bool utf8 = Utf8Locale();
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c <= 0x7E) {
            shown += static_cast<char>(c);
            ++at;
        } else if (const size_t len = utf8 && c >= 0x80 ? ShownUtf8(text, at) : 0) {
            shown.append(text, at, len);
            at += len;
        } else {
            shown += '?';
            ++at;
        }
    }
    return shown;
}

bool AnswerIsYes(std::FILE* in, std::FILE* err, bool* interrupted) {
    char line[64] = {};
    PrepareRead(in);
    const bool got = std::fgets(line, sizeof line, in) != nullptr;
    if (interrupted) *interrupted = !got && ReadCutShort(in);
    if (!got || !IsTerminal(in) || !std::strchr(line, '\n')) std::fputc('\n', err);
    if (!got) return false;
    return (line[0] == 'y' || line[0] == 'Y') &&
           (line[1] == '\n' || line[1] == '\0' || std::strncmp(line + 1, "es", 2) == 0 ||
            std::strncmp(line + 1, "ES", 2) == 0);
}

}  // namespace console
