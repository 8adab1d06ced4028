// Windows: the user's display languages, and the catalogs in the locale
// folder beside the program.
#include <windows.h>

#include <filesystem>

#include <wx/uilocale.h>

#include "app/language/language.h"
#include "app/files/state_folder.h"

namespace language {

std::vector<std::string> Wanted() {
    // Numbers, dates and the toolkit's own texts follow the user's settings.
    wxUILocale::UseDefault();
    std::vector<std::string> wanted;
    // "de-DE", "zh-Hant-TW": the catalogs' names use '_' and the region.
    for (const wxString& tag : wxUILocale::GetPreferredUILanguages()) {
        std::string name = tag.utf8_string();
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
