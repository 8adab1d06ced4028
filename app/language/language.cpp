/*
 * Matches the user's wanted languages against catalog files on disk and installs the match as the
 * toolkit's global translations. Use passes the wanted list through Pick, then hands the name to
 * Load, which builds a wxTranslations around a FolderLoader and sets it. Picking and loading both
 * look for <dir>/<language>/LC_MESSAGES/<domain>.mo, so a change to that layout must be made in
 * each place that builds the path.
 */
#include "app/language/language.h"

#include <filesystem>
#include <system_error>

#include <wx/arrstr.h>
#include <wx/translation.h>

namespace language {

namespace {

// Loads catalogs from the given folders only: the toolkit's own loader asks
// its standard paths, which need the application object that the terminal
// never creates.
class FolderLoader : public wxTranslationsLoader {
public:
    explicit FolderLoader(std::vector<std::string> dirs) : m_dirs(std::move(dirs)) {}

    // The order of the folders decides: the first catalog that loads wins, and a file that cannot
    // be loaded lets the search go on to the next folder.
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        for (const std::string& dir : m_dirs) {
            const std::filesystem::path file = std::filesystem::path(dir) / lang.utf8_string() / "LC_MESSAGES" /
                                               (domain.utf8_string() + ".mo");
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                if (wxMsgCatalog* catalog = wxMsgCatalog::CreateFromFile(wxString::FromUTF8(file.string()), domain))
                    return catalog;
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString found;
        for (const std::string& dir : m_dirs) {
            std::error_code ec;
            // With ec, a folder that is missing or cannot be opened gives an empty range instead
            // of throwing.
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                const std::string lang = entry.path().filename().string();
                if (HasCatalogOf(dir, lang, domain.utf8_string()) && found.Index(wxString::FromUTF8(lang)) == wxNOT_FOUND)
                    found.Add(wxString::FromUTF8(lang));
            }
        }
        return found;
    }

    static bool HasCatalogOf(const std::string& dir, const std::string& lang, const std::string& domain) {
        std::error_code ec;
        return std::filesystem::is_regular_file(std::filesystem::path(dir) / lang / "LC_MESSAGES" / (domain + ".mo"),
                                                ec);
    }

private:
    std::vector<std::string> m_dirs;
};

bool HasCatalog(const std::string& dir, const std::string& name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(
        std::filesystem::path(dir) / name / "LC_MESSAGES" / (std::string(kDomain) + ".mo"), ec);
}

}  // namespace

std::string Pick(const std::vector<std::string>& wanted, const std::vector<std::string>& dirs) {
    for (const std::string& w : wanted) {
        // "de_DE.UTF-8@euro": the codeset and the modifier play no part.
        const std::string name = w.substr(0, w.find_first_of(".@"));
        const std::string alone = name.substr(0, name.find('_'));
        // English wanted before any other: the texts as written.
        if (alone == "en") return {};
        // The full name is tried in every folder before the language alone: "pt_BR.UTF-8" looks
        // for "pt_BR" everywhere, then for "pt".
        for (const std::string& candidate : {name, alone}) {
            if (candidate.empty()) continue;
            for (const std::string& dir : dirs)
                if (HasCatalog(dir, candidate)) return candidate;
        }
    }
    return {};
}

bool Load(const std::string& language, const std::vector<std::string>& dirs) {
    // Takes exact catalog names: with just a "de" catalog, "de_DE" makes Pick return "de", which
    // differs, so nothing is loaded.
    if (Pick({language}, dirs) != language) return false;
    auto* translations = new wxTranslations;
    std::vector<std::string> with_system = dirs;
    for (const std::string& dir : SystemCatalogDirs()) with_system.push_back(dir);
    // The translations object owns its loader, and Set below takes over the translations object,
    // so neither is deleted here.
    translations->SetLoader(new FolderLoader(with_system));
    translations->SetLanguage(wxString::FromUTF8(language));
    // The toolkit's words for Yes, No, Cancel and OK, where the system has them.
    translations->AddStdCatalog();
    translations->AddCatalog(kDomain);
    wxTranslations::Set(translations);
    return true;
}

std::string Use() {
    const std::vector<std::string> dirs = CatalogDirs();
    const std::string picked = Pick(Wanted(), dirs);
    // The empty name is stopped before Load, whose comparison it would pass, as Pick returns empty
    // for it too.
    return !picked.empty() && Load(picked, dirs) ? picked : std::string();
}

}  // namespace language
