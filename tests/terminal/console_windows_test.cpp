// Which locales write UTF-8 on Windows: all of them. The tool sets the
// console to UTF-8 before its first line and writes UTF-8 into pipes and
// files, so the locale variables a POSIX layer may have left decide nothing.
#include <string>

#include <gtest/gtest.h>

#include "app/terminal/console.h"
#include "common/env_var.h"

namespace {

TEST(ConsolePrintable, TheToolWritesUtf8WhateverTheLocaleVariablesSay) {
    struct Case {
        const char *lc_all, *lc_ctype, *lang;
    } cases[] = {
        {"C", nullptr, nullptr},
        {nullptr, nullptr, "de_DE.ISO-8859-1"},
        {nullptr, nullptr, "POSIX"},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        const EnvVar all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        EXPECT_TRUE(console::Utf8Locale());
        EXPECT_EQ(console::Printable("/home/jos\xC3\xA9/f\x1b"), "/home/jos\xC3\xA9/f?");
    }
}

}  // namespace
