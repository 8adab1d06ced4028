// The state folder that the backups and the support logs share, when
// someone else could meddle with it: another owner, a mode that lets others
// write, a symbolic link in place of a folder or a file, a FIFO under a
// backup's name, a serial that would reach the terminal as a control
// sequence.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "adapter/msg_log.h"
#include "app/files/support_log.h"
#include "backup/backup_test_util.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

// The listing, which must come back: a reader that blocks on a FIFO is
// released after the deadline, so that a hang fails the test instead of
// stopping the suite.
std::string ListingWithin(const fs::path& dir, std::chrono::seconds limit) {
    auto listing = std::async(std::launch::async, [dir] { return Listing(dir); });
    if (listing.wait_for(limit) == std::future_status::ready) return listing.get();
    ADD_FAILURE() << "--list-backups did not come back within " << limit.count() << " s";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::fifo) continue;
        const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return listing.get();
}

bool OnlyPrintable(const std::string& text) {
    for (const char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

struct Hostile {
    const char* name;
    // Meddles with the tool's state folder (not yet made); false when this
    // machine cannot arrange it.
    std::function<bool(const fs::path& state)> arrange;
    const char* backup_refused;  // part of the backup's reason; null: saved
    const char* log_refused;     // part of the logs' stderr line; null: opened
    const char* listed;          // part of --list-backups' output; null: not looked at
    // What must come through untouched, outside the state folder.
    fs::path victim = {};
};

TEST(StateFolder, SomeoneElsesFolderIsRefusedWithItsReason) {
    TempDir dir("ramselq-hostile");
    const fs::path victim = dir.path() / "victim";
    const std::string temp_name = ".20261208T132509Z.tmp-" + std::to_string(::getpid()) + "-0";
    const Hostile cases[] = {
        {"another owner",
         [](const fs::path& state) {
             fs::create_directory(state);
             fs::permissions(state, fs::perms::owner_all);
             return ::geteuid() == 0 && ::chown(state.c_str(), 65534, 65534) == 0;  // only root can give it away
         },
         "ramsel-q-update' belongs to another user (uid 65534)", "ramsel-q-update' belongs to another user", nullptr},
        {"writable by everyone",
         [](const fs::path& state) {
             fs::create_directory(state);
             fs::permissions(state, fs::perms::all);
             return true;
         },
         "ramsel-q-update' can be written by other users (mode 0777)", "can be written by other users (mode 0777)",
         nullptr},
        {"a symbolic link to a folder elsewhere",
         [victim](const fs::path& state) {
             fs::create_directory(victim);
             fs::permissions(victim, fs::perms::owner_all);
             fs::create_directory_symlink(victim, state);
             return true;
         },
         "ramsel-q-update' is a symbolic link", "ramsel-q-update' is a symbolic link", nullptr, victim},
        {"a backups folder the group may write",
         [](const fs::path& state) {
             fs::create_directories(state / "backups");
             fs::permissions(state, fs::perms::owner_all);
             fs::permissions(state / "backups", fs::perms::owner_all | fs::perms::group_all);
             return true;
         },
         "backups' can be written by other users (mode 0770)", nullptr, nullptr},
        {"a link where the temporary file goes",
         [victim, temp_name](const fs::path& state) {
             WriteFile(victim, "kept", 4);
             fs::create_directories(state / "backups" / kSerial);
             for (const fs::path& p : {state, state / "backups", state / "backups" / kSerial})
                 fs::permissions(p, fs::perms::owner_all);
             fs::create_symlink(victim, state / "backups" / kSerial / temp_name);
             return true;
         },
         nullptr, nullptr, nullptr, victim},
        {"a FIFO named like a backup",
         [](const fs::path& state) {
             fs::create_directories(state / "backups" / kSerial);
             for (const fs::path& p : {state, state / "backups", state / "backups" / kSerial})
                 fs::permissions(p, fs::perms::owner_all);
             return ::mkfifo((state / "backups" / kSerial / "fifo.rqsettings").c_str(), 0600) == 0;
         },
         nullptr, nullptr, "fifo.rqsettings  (not a regular file)"},
        {"an escape sequence in a serial",
         [](const fs::path& state) {
             std::string why;
             return !sb::Save(state / "backups", sb::Pack(UserSnapshot(), "RQ\x1b]0;x\x07\x1b[2J", kBootVer, kTime),
                              why)
                         .empty();
         },
         nullptr, nullptr, "RQ?]0;x??[2J      2026-12-08 13:25:09 UTC"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir.path() / std::to_string(&c - cases);
        fs::create_directory(root);
        const fs::path state = root / "ramsel-q-update";
        if (!c.arrange(state)) {
            std::printf("[ skipped    ] %s: cannot be arranged here (not root?)\n", c.name);
            continue;
        }
        const std::string victim_before = c.victim.empty() || fs::is_directory(c.victim) ? "" : Slurp(c.victim);

        std::string why;
        const fs::path saved = sb::Save(state / "backups", UserBackup(), why);
        if (c.backup_refused) {
            EXPECT_TRUE(saved.empty()) << saved;
            EXPECT_NE(why.find(c.backup_refused), std::string::npos) << why;
        } else {
            EXPECT_FALSE(saved.empty()) << why;
            EXPECT_EQ(ReadFile(saved), BytesOf(UserBackup()));
        }

        std::FILE* err = ScratchFile();
        const bool logs = support_log::Open(state, err);
        my_msg_out_close();
        std::rewind(err);
        std::string said;
        for (int ch; (ch = std::fgetc(err)) != EOF;) said += static_cast<char>(ch);
        std::fclose(err);
        if (c.log_refused) {
            EXPECT_FALSE(logs);
            EXPECT_EQ(said.rfind("ramsel-q-update: running without a support log: ", 0), 0u) << said;
            EXPECT_NE(said.find(c.log_refused), std::string::npos) << said;
        } else {
            EXPECT_TRUE(logs) << said;
        }

        if (!c.victim.empty()) {
            if (fs::is_directory(c.victim))
                EXPECT_TRUE(fs::is_empty(c.victim)) << "something was written through the link";
            else
                EXPECT_EQ(Slurp(c.victim), victim_before) << "something was written through the link";
        }
        const std::string listing = ListingWithin(state / "backups", std::chrono::seconds(10));
        EXPECT_TRUE(OnlyPrintable(listing)) << listing;
        if (c.listed) {
            EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
        }
    }
}

}  // namespace
