// Where the state home is on Linux: the XDG base directory rules, which
// the support log, the backups and the help text all follow.
#include <string>

#include <gtest/gtest.h>

#include "app/files/support_log.h"
#include "common/env_var.h"

namespace {

TEST(SupportLogDirectory, FollowsTheXdgRules) {
    struct Case {
        const char* what;
        const char* xdg_state_home;  // null: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME wins", "/srv/state", "/home/ann", "/srv/state/ramsel-q-update"},
        {"unset: the default below HOME", nullptr, "/home/ann", "/home/ann/.local/state/ramsel-q-update"},
        {"empty counts as unset", "", "/home/ann", "/home/ann/.local/state/ramsel-q-update"},
        {"relative is ignored", "state", "/home/ann", "/home/ann/.local/state/ramsel-q-update"},
        {"no usable HOME either", nullptr, nullptr, ""},
        {"relative HOME is not used", nullptr, "home/ann", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar xdg("XDG_STATE_HOME", c.xdg_state_home);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(support_log::Directory().string(), c.expected);
    }
}

}  // namespace
