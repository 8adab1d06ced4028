// What the terminal's test files share beyond the fixture: --search and
// --update run in-process as main() runs them, and the check of a progress
// that cannot be redrawn.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/terminal/terminal_jobs.h"
#include "terminal/terminal_fixture.h"

namespace terminal_test {

inline Outcome Search(bool as_json) {
    Files f;
    terminal_jobs::Options o;
    o.json = as_json;
    return f.Took(terminal_jobs::Search(o, f.out, f.err));
}

inline Outcome Update(terminal_jobs::Options o, const std::string& input = {}) {
    Files f(input);
    return f.Took(terminal_jobs::Update(o, f.in, f.out, f.err));
}

inline terminal_jobs::Options Yes() {
    terminal_jobs::Options o;
    o.yes = true;
    return o;
}

inline const std::vector<std::string> kSixSteps = {"Saving the adapter's settings", "Writing the bootloader updater",
                                            "Restarting the adapter", "Writing the application",
                                            "Checking the lens table and expert settings"};

// Where a line cannot be redrawn (a pipe, a file, a terminal without TERM or
// with TERM=dumb, as Emacs and IDE consoles have): a line per step, and
// while an image is written one as each tenth of it is reached, with the
// share sent then (the image goes out a flash sector at a time, so a tenth
// may be passed by more), the last at 100%; no escape sequence or carriage
// return.
inline void ExpectLinesPerStep(const std::string& text) {
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << "a redraw: " << text;
    const std::vector<std::string> lines = LinesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Update Done: Finished");
    size_t at = 0;
    for (const std::string& step : kSixSteps) {
        SCOPED_TRACE(step);
        const auto said = [&lines](size_t i) {
            return i + 1 < lines.size() && lines[i].rfind("[", 0) == 0 ? lines[i].substr(lines[i].find("] ") + 2)
                                                                     : std::string();
        };
        ASSERT_EQ(said(at), step) << text;
        ++at;
        if (step.rfind("Writing", 0) != 0) continue;
        int last = 0, shown = 0;
        for (; said(at).rfind(step + " ", 0) == 0; ++at, ++shown) {
            const int percent = std::stoi(said(at).substr(step.size() + 1));
            EXPECT_EQ(said(at), step + " " + std::to_string(percent) + "%");
            EXPECT_GT(percent / 10, last / 10) << "not a tenth further: " << said(at);
            last = percent;
        }
        EXPECT_EQ(last, 100);
        // The application's sectors are small enough to end in most tenths.
        if (step == "Writing the application") {
            EXPECT_GE(shown, 6);
        }
    }
    EXPECT_EQ(at + 1, lines.size()) << text;
}

}  // namespace terminal_test
