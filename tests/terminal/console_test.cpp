// What the terminal shows of a file name or other text it did not make: as
// it is in a UTF-8 locale (a path in the user's language), '?' for what a
// terminal would act on (controls, C1 controls, marks that turn the text's
// direction) and for bytes that are no UTF-8; outside a UTF-8 locale
// printable ASCII only. Which locales write UTF-8 is each system's own:
// console_posix_test.cpp, console_windows_test.cpp.
#include <string>

#include <gtest/gtest.h>

#include "app/terminal/console.h"
#include "common/env_var.h"

namespace {

TEST(ConsolePrintable, ShowsUtf8AsItIsInAUtf8LocaleAndNothingATerminalActsOn) {
    struct Case {
        const char* name;
        std::string text;
        std::string in_utf8;  // shown under LC_ALL=C.UTF-8
        std::string in_c;     // shown under LC_ALL=C
    } cases[] = {
        {"ASCII", "/home/ana/backups/RQ1.rqsettings", "/home/ana/backups/RQ1.rqsettings",
         "/home/ana/backups/RQ1.rqsettings"},
        {"a name in the user's language", "/home/jos\xC3\xA9/\xE5\xA4\x87\xE4\xBB\xBD/f", "/home/jos\xC3\xA9/\xE5\xA4\x87\xE4\xBB\xBD/f",
         "/home/jos" "??" "/" "??????" "/f"},
        {"a character beyond the basic plane", "a\xF0\x9F\x93\xB7z", "a\xF0\x9F\x93\xB7z", "a????z"},
        {"escape sequence and bell", "a\x1b[2J\x07z", "a?[2J?z", "a?[2J?z"},
        {"a C1 control (CSI as UTF-8)", "a\xC2\x9B" "2Jz", "a??2Jz", "a??2Jz"},
        {"a mark that turns the direction", "a\xE2\x80\xAEz", "a???z", "a???z"},
        {"an overlong slash", "a\xC0\xAFz", "a??z", "a??z"},
        {"a surrogate", "a\xED\xA0\x80z", "a???z", "a???z"},
        {"a sequence cut at the end", "ab\xE5\xA4", "ab??", "ab??"},
        {"a lone continuation byte", "a\x80z", "a?z", "a?z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const EnvVar all("LC_ALL", "C.UTF-8");
            EXPECT_EQ(console::Printable(c.text), c.in_utf8);
        }
        // Outside a UTF-8 locale, where the system has one for the tool (on
        // Windows it writes UTF-8 whatever the variables say).
        const EnvVar all("LC_ALL", "C");
        EXPECT_EQ(console::Printable(c.text), console::Utf8Locale() ? c.in_utf8 : c.in_c);
    }
}

}  // namespace
