// Windows: the user's display languages, and the catalogs in the locale
// folder beside the program.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include <wx/uilocale.h>

#include "app/language/language.h"
#include "app/files/state_folder.h"

namespace language {

std::vector<std::string> Wanted() {
    // Numbers, dates and the toolkit's own texts follow the user's settings.
    wxUILocale::UseDefault();
    // Asked of Windows itself: the toolkit's list needs its application
    // object, which the terminal never creates.
    ULONG count = 0;
    ULONG length = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) return {};
    std::wstring buffer(length, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return {};
    std::vector<std::string> wanted;
    // "de-DE", "zh-Hant-TW", each ended by a NUL: the catalogs' names use
    // '_' and the region.
    for (const wchar_t* tag = buffer.c_str(); *tag; tag += std::wcslen(tag) + 1) {
        std::string name = wxString(tag).utf8_string();
        for (char& c : name)
            if (c == '-') c = '_';
        if (name.rfind("zh_Hant", 0) == 0) name = "zh_TW";
        if (name.rfind("zh_Hans", 0) == 0) name = "zh_CN";
        wanted.push_back(name);
    }
    return wanted;
}

std::vector<std::string> CatalogDirs() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return {};
    return {state_folder::Utf8(std::filesystem::path(path).parent_path() / "locale")};
}

}  // namespace language

namespace language {

// The toolkit's catalogs lie beside the program's.
std::vector<std::string> SystemCatalogDirs() { return {}; }

}  // namespace language
