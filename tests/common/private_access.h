// Whether a file or folder the tool made is kept from every other user, the
// way each system says so: on Linux its mode (0700 for a folder, 0600 for a
// file); on Windows its owner (the user) and access list (nobody but the
// user, SYSTEM and Administrators has any access to it).
#pragma once

#include <filesystem>
#include <string>

// Empty when p is private as the tool makes it, else what it is ("mode
// 0755", "access for Everyone").
std::string NotPrivate(const std::filesystem::path& p);
