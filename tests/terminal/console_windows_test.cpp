// Which locales write UTF-8 on Windows: all of them. The tool sets the
// console to UTF-8 before its first line and writes UTF-8 into pipes and
// files, so the locale variables a POSIX layer may have left decide nothing.
// The console is the shell's too: it gets its code page back however the
// program ends.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/terminal/console.h"
#include "common/env_var.h"
#include "common/process.h"
#include "terminal/outside_stop.h"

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

// Each program runs in this test's console (the one a Ctrl-C is sent to),
// which has another code page than UTF-8 before, and must have it again
// after. The helper says which code page it set, so that a row cannot pass
// with a program that never changed it; a row ended by Ctrl-C must not
// have waited out its sleep (status 4).
TEST(ConsoleCodePage, TheConsoleGetsItsCodePageBackHoweverTheProgramEnds) {
    const outside_stop::Sender console;  // a console of the test's own, and a Ctrl-C kept from ending the test
    constexpr UINT kShells = 437;
    struct Row {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        int ctrl_c;  // how many Ctrl-C end it
        int status;  // -1: any but the helper's 4
    };
    const Row rows[] = {
        {"the tool's --version", RAMSELQ_CONSOLE_PROGRAM, {"--version"}, 0, 0},
        {"the tool's usage error", RAMSELQ_CONSOLE_PROGRAM, {"--no-such-option"}, 0, 2},
        {"returning from main", RAMSELQ_CODE_PAGE_CHILD, {"return"}, 0, 0},
        {"exit()", RAMSELQ_CODE_PAGE_CHILD, {"exit"}, 0, 3},
        {"a Ctrl-C no command takes", RAMSELQ_CODE_PAGE_CHILD, {"wait"}, 1, -1},
        {"the second Ctrl-C of an update job", RAMSELQ_CODE_PAGE_CHILD, {"job"}, 2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Wine's console takes no code page without a display (xvfb-run gives it one).
        if (!::SetConsoleOutputCP(kShells)) GTEST_SKIP() << "this console takes no code page";
        ASSERT_EQ(::GetConsoleOutputCP(), kShells);
        ChildProcess child(r.program, r.args);
        ASSERT_TRUE(child.Started());
        std::string line;
        if (r.program == std::string(RAMSELQ_CODE_PAGE_CHILD)) {
            ASSERT_TRUE(child.ReadLine(line));
            EXPECT_EQ(line, "code page 65001");
        }
        if (r.ctrl_c > 0) {
            ASSERT_TRUE(child.ReadLine(line));
            ASSERT_EQ(line, "waiting");
        }
        for (int i = 0; i < r.ctrl_c; ++i) {
            ASSERT_TRUE(outside_stop::DefaultIsBack(outside_stop::CtrlC()));
            // The job takes the first as its stop request, and says so.
            if (i + 1 < r.ctrl_c) {
                ASSERT_TRUE(child.ReadLine(line) && child.ReadLine(line));
                EXPECT_NE(line.find("stopping at the next safe point"), std::string::npos) << line;
            }
        }
        const int status = child.Wait();
        if (r.status >= 0) {
            EXPECT_EQ(status, r.status);
        } else {
            EXPECT_NE(status, 4) << "no Ctrl-C ended it";
        }
        EXPECT_EQ(::GetConsoleOutputCP(), kShells);
    }
}

}  // namespace
