// The firmware release this tool carries and installs.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t SA_TOOL_RELEASE_VER = 0x30113;  // shown as V1.19
constexpr uint16_t SA_TOOL_APP_VER = 0x0307;       // V3.7
// The adapter's bootloader from this version on needs no updater image.
constexpr uint16_t SA_BUNDLE_BOOT_VER = 0x0205;    // V2.5
// The tool's own version, shown in the title. CMakeLists.txt reads these
// three lines for the project's version (the package, the manual page), so
// they keep this form.
constexpr int SA_TOOL_VER_MAJOR = 3;
constexpr int SA_TOOL_VER_MINOR = 1;
constexpr int SA_TOOL_VER_PATCH = 19;

// A release as the dialog shows it, from bits 8-15 and 0-7: 0x30113 is "V1.19".
std::string sa_release_text(uint32_t release_ver);
// The tool's own version: "3.1.19".
std::string sa_tool_version_text();
