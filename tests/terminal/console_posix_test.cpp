// Which locales write UTF-8 on Linux: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty decides.
#include <string>

#include <gtest/gtest.h>

#include "app/terminal/console.h"
#include "common/env_var.h"

namespace {

TEST(ConsolePrintable, TheLocaleOfTheCharactersIsTheFirstSetOfLcAllLcCtypeAndLang) {
    struct Case {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, true},
        {nullptr, "de_DE.utf8", nullptr, true},
        {nullptr, nullptr, "pt_BR.UTF-8@euro", true},
        {"C", "de_DE.UTF-8", "de_DE.UTF-8", false},  // LC_ALL wins
        {"", "C", "de_DE.UTF-8", false},             // an empty one is not set
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        const EnvVar all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        EXPECT_EQ(console::Utf8Locale(), c.utf8);
    }
}

}  // namespace
