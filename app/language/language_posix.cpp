// Linux: the languages as gettext reads them from the environment, and the
// catalogs in <prefix>/share/locale beside <prefix>/bin.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/language/language.h"

namespace language {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::vector<std::string> Wanted() {
    // The locale of the messages: the first of these set.
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Env(name);
        if (!locale.empty()) break;
    }
    // In the C locale gettext translates nothing, whatever LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::vector<std::string> wanted;
    std::istringstream list(Env("LANGUAGE"));
    for (std::string item; std::getline(list, item, ':');)
        if (!item.empty()) wanted.push_back(item);
    wanted.push_back(locale);
    return wanted;
}

std::vector<std::string> CatalogDirs() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return {(exe.parent_path().parent_path() / "share" / "locale").string()};
}

}  // namespace language

namespace language {

// Debian's wx3.2-i18n.
std::vector<std::string> SystemCatalogDirs() { return {"/usr/share/locale"}; }

}  // namespace language
