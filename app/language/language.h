// The user's language: which catalog the faces' words come from. The
// system says which languages the user reads (on Linux LANGUAGE, then
// LC_ALL, LC_MESSAGES and LANG, as gettext reads them; on Windows the
// user's display languages); the first one that has a catalog of ours is
// used, with the toolkit's own catalog for its standard buttons. None
// fitting, the texts appear as written, in English.
//
// Called once, on the main thread, before anything is worded; the
// catalogs stay loaded for the whole run. What scripts read (--json, the
// result words, the exit statuses, the logs) never comes from a catalog.
#pragma once

#include <string>
#include <vector>

namespace language {

// The catalog's name: ramsel-q-update.mo under <dir>/<language>/LC_MESSAGES.
constexpr const char* kDomain = "ramsel-q-update";

// The languages the system names for the user, most wanted first, as
// catalog names ("de_DE", "pt_BR", "ja"); empty when it names none (the C
// locale).
std::vector<std::string> Wanted();

// Where the catalogs lie beside the program: <prefix>/share/locale for a
// program in <prefix>/bin (and a build tree), locale beside it on Windows.
std::vector<std::string> CatalogDirs();

// Where the system keeps the toolkit's own catalog (wxstd-3.2.mo); empty
// where it comes with the program.
std::vector<std::string> SystemCatalogDirs();

// Of the wanted languages, the first with a catalog among dirs: the name
// itself ("pt_BR") or its language alone ("de" for "de_DE"). Empty: none,
// or English comes first.
std::string Pick(const std::vector<std::string>& wanted, const std::vector<std::string>& dirs);

// Loads the catalogs of the user's language, if any; returns its name.
std::string Use();
// Loads the catalogs of language from dirs (and the toolkit's from the
// system's); false when dirs hold none for it.
bool Load(const std::string& language, const std::vector<std::string>& dirs);

}  // namespace language
