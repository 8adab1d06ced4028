/*
 * Turns packed release numbers and the tool's own version constants into text for people. Every
 * release text, short or long, starts from sa_release_text, which reads only bits 0 to 15.
 */
#include "firmware/release.h"

#include <cstdio>

std::string sa_release_text(uint32_t release_ver) {
    char text[16];
    std::snprintf(text, sizeof text, "V%u.%02u", (release_ver >> 8) & 0xFFu, release_ver & 0xFFu);
    return text;
}

std::pair<std::string, std::string> sa_release_texts_apart(uint32_t a, uint32_t b) {
    std::pair<std::string, std::string> texts{sa_release_text(a), sa_release_text(b)};
    const bool short_texts_tell = (a >> 16) == (b >> 16) && (a & 0xFFu) <= 99 && (b & 0xFFu) <= 99;
    if (a == b || short_texts_tell) return texts;
    // A space, a parenthesis, 0x, eight digits and the closing parenthesis make 13 characters, so
    // 16 bytes hold them with the terminator.
    char number[16];
    std::snprintf(number, sizeof number, " (0x%08X)", static_cast<unsigned>(a));
    texts.first += number;
    std::snprintf(number, sizeof number, " (0x%08X)", static_cast<unsigned>(b));
    texts.second += number;
    return texts;
}

std::string sa_tool_release_text() {
    std::string text = sa_release_text(SA_TOOL_RELEASE_VER);
    if (SA_TOOL_RELEASE_IS_TEST) text += " (test release: for the simulated adapter only)";
    return text;
}

std::string sa_tool_version_text() {
    return std::to_string(SA_TOOL_VER_MAJOR) + "." + std::to_string(SA_TOOL_VER_MINOR) + "." +
           std::to_string(SA_TOOL_VER_PATCH);
}
