// The support log as start-up opens it: the directory made for it, the older
// generation a grown log is moved to, and a place it cannot be kept, after
// which the tool runs without it and says so once. The cases that must fail
// use file-system shapes (a file where a directory belongs), not
// permissions, so they fail for root as well. Where it lives is each
// system's own: state_home_posix_test.cpp, state_home_windows_test.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/defs.h>

#include "adapter/msg_log.h"
#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "common/private_access.h"
#include "common/process.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

class SupportLogOpen : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("ramselq-support-log-" + std::to_string(ProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        my_msg_out_close();
        err = ScratchFile();
        ASSERT_NE(err, nullptr);
    }
    void TearDown() override {
        my_msg_out_close();
        if (err) std::fclose(err);
        fs::remove_all(root);
    }

    // What Open wrote to its error stream.
    std::string ErrText() {
        std::fflush(err);
        std::rewind(err);
        std::string text;
        for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    // One report to each log, then both closed so that the files are complete.
    void ReportAndClose() {
        my_wxLogMessage("after open", "Probe", 5);
        my_msg_out_close();
    }

    fs::path root;
    std::FILE* err = nullptr;
};

TEST_F(SupportLogOpen, MakesThePrivateDirectoryAndOpensBothLogs) {
    // A first start: not even ~/.local/state exists. Non-ASCII on the way,
    // as a user's name may bring it.
    const fs::path dir = root / "home" / u8"J\u00f6rg" / ".local" / "state" / "ramsel-q-update";
    ASSERT_TRUE(support_log::Open(dir, err));
    EXPECT_EQ(ErrText(), "");
    ASSERT_NE(pLogFile, nullptr);
    ASSERT_NE(pFullLogFile, nullptr);
    ReportAndClose();

    EXPECT_NE(Slurp(dir / "ramsel-q-update.log").find(",Probe -- after open\r\n"), std::string::npos);
    EXPECT_NE(Slurp(dir / "ramsel-q-update-full.log").find(":Probe -- after open\r\n"), std::string::npos);
    // Every part made here is the user's alone; the parts that existed stay.
    for (fs::path p = dir; p != root / "home"; p = p.parent_path()) EXPECT_EQ(NotPrivate(p), "") << p;
}

TEST_F(SupportLogOpen, MovesALogOverOneMebibyteAsideAndKeepsTheRest) {
    const std::string at_limit(support_log::kRotateBytes, 'f');
    const std::string over_limit(support_log::kRotateBytes + 1, 's');
    Put(root / "ramsel-q-update.log", over_limit);
    Put(root / "ramsel-q-update.log.1", "the generation before\r\n");
    Put(root / "ramsel-q-update-full.log", at_limit);

    ASSERT_TRUE(support_log::Open(root, err));
    ReportAndClose();

    // Over the limit: moved aside in place of the older one, begun afresh.
    EXPECT_EQ(Slurp(root / "ramsel-q-update.log.1"), over_limit);
    const std::string short_log = Slurp(root / "ramsel-q-update.log");
    EXPECT_EQ(short_log.find('s'), std::string::npos);
    EXPECT_NE(short_log.find("Probe -- after open"), std::string::npos);
    // At the limit: appended to, nothing moved.
    const std::string full_log = Slurp(root / "ramsel-q-update-full.log");
    EXPECT_EQ(full_log.compare(0, at_limit.size(), at_limit), 0);
    EXPECT_NE(full_log.find("Probe -- after open", at_limit.size()), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "ramsel-q-update-full.log.1"));
}

TEST_F(SupportLogOpen, WithoutAPlaceForTheLogsRunsWithoutThemAndSaysSoOnce) {
    struct Case {
        std::string what;
        std::function<fs::path(const fs::path&)> arrange;  // returns the directory to open
        std::string named;                                 // the path the message names ('/': the system's separator)
    };
    const std::vector<Case> cases = {
        {"no state home", [](const fs::path&) { return fs::path(); }, state_folder::NoStateHomeReason()},
        {"a file where the directory belongs",
         [](const fs::path& r) {
             Put(r / "state", "x");
             return r / "state" / "ramsel-q-update";
         },
         "/state/ramsel-q-update'"},
        {"the directory itself is a file",
         [](const fs::path& r) {
             Put(r / "ramsel-q-update", "x");
             return r / "ramsel-q-update";
         },
         "/ramsel-q-update'"},
        {"the short log is a directory",
         [](const fs::path& r) {
             fs::create_directories(r / "ramsel-q-update.log");
             return r;
         },
         "/ramsel-q-update.log'"},
        {"the full log is a directory (the short one opened)",
         [](const fs::path& r) {
             fs::create_directories(r / "ramsel-q-update-full.log");
             return r;
         },
         "/ramsel-q-update-full.log'"},
        {"a grown log cannot be moved aside",
         [](const fs::path& r) {
             Put(r / "ramsel-q-update-full.log", std::string(support_log::kRotateBytes + 1, 'x'));
             fs::create_directories(r / "ramsel-q-update-full.log.1" / "occupied");
             return r;
         },
         "/ramsel-q-update-full.log'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = root / std::to_string(&c - cases.data());
        fs::create_directories(place);
        std::fclose(err);
        err = ScratchFile();
        ASSERT_NE(err, nullptr);

        EXPECT_FALSE(support_log::Open(c.arrange(place), err));
        const std::string text = ErrText();
        EXPECT_EQ(text.rfind("ramsel-q-update: running without a support log: ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(state_folder::Utf8(fs::path(c.named).make_preferred())), std::string::npos) << text;
        // Neither log stays open, so no report can land anywhere.
        EXPECT_EQ(pLogFile, nullptr);
        EXPECT_EQ(pFullLogFile, nullptr);
    }
}

}  // namespace
