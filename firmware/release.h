// The firmware release this tool carries and installs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER, SA_BUNDLE_BOOT_VER and
// SA_TOOL_RELEASE_IS_TEST, read from the release folder's manifest when the
// build is configured (RAMSELQ_FIRMWARE_DIR).
#include "firmware/release_constants.h"

// The tool's own version, shown in the title. CMakeLists.txt reads these
// three lines for the project's version (the package, the manual page), so
// they keep this form.
constexpr int SA_TOOL_VER_MAJOR = 3;
constexpr int SA_TOOL_VER_MINOR = 1;
constexpr int SA_TOOL_VER_PATCH = 19;

// A release as the dialog shows it, from bits 8-15 and 0-7: 0x30113 is "V1.19".
std::string sa_release_text(uint32_t release_ver);
// Two releases side by side (the adapter's and the tool's), texts that never
// read alike for different numbers. The short texts drop bits 16-31, and a
// minor above 99 takes three digits (V1.100 reads like V1.10 and below V1.99),
// so unless both numbers share bits 16-31 and have minors of two digits each
// text gets its full number: "V1.19 (0x00000113)" and "V1.19 (0x00030113)".
std::pair<std::string, std::string> sa_release_texts_apart(uint32_t a, uint32_t b);
// The release this tool carries as it names it to a person: "V1.19", and for
// a test release "V1.19 (test release: for the simulated adapter only)".
std::string sa_tool_release_text();
// The tool's own version: "3.1.19".
std::string sa_tool_version_text();
