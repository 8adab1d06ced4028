// One tool at a time on an adapter, whoever started it: while another tool
// holds the adapter's lock (a --restore, a window on another display, a
// command run through sudo with another environment, another user), the
// Search and Update FW jobs refuse before they send anything, say why on
// the hint, and leave the adapter as it was; once the other tool has
// finished, the same presses go through. An adapter at another port has a
// lock of its own. The two tools as two processes are the e2e journey
// "restore-during-update".
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/jobs/writer_lock.h"
#include "common/env_var.h"
#include "common/recording_reporter.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using recording::RecordingReporter;
using jobs::Hint;
namespace fs = std::filesystem;

// Where the emulator plugs an adapter, as the system names its USB port.
std::string LocationOf(const emu::EmulatedAdapter& adapter) { return "1-" + std::to_string(adapter.port()); }

struct LockCase {
    std::string name;
    bool search_first;    // the other tool takes the adapter only after the search
    bool other_env;       // this tool runs with another XDG_RUNTIME_DIR and HOME, as sudo leaves it
    bool other_port;      // the other tool holds the lock of an adapter at another port
};

TEST(UpdateWhileAnotherToolWrites, RefusesBeforeSendingAnythingAndGoesThroughAfterwards) {
    const LockCase cases[] = {
        {"Search while the other tool writes", false, false, false},
        {"Update FW after the search, while the other tool writes", true, false, false},
        {"Search in another environment (sudo)", false, true, false},
        {"Update FW in another environment (sudo)", true, true, false},
        {"another adapter's lock is held", true, false, true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const sa_eeprom_sys_cfg_t rec = UserSysCfg(kOlderRelease);
        const Eeprom before = UserEeprom(rec, BytesOf(LensTable(3)), BytesOf(UserExpert()));
        auto adapter = PlugAdapter(0x0204, before);
        emu::AdapterModel& model = adapter->model();

        RecordingReporter r;
        if (c.search_first) {
            recording::Search(r);
            ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
        }
        model.clear_transcript();
        const auto backups = BackupFiles(kSerial);
        if (c.other_port) {
            writer_lock::Lock other_tool;
            ASSERT_TRUE(other_tool.Take(LocationOf(*adapter) + ".9")) << other_tool.Why();
            r.Forget();
            recording::Update(r);
            EXPECT_TRUE(r.Done()) << ::testing::PrintToString(r.LastHint());
            ExpectUserDataKept(model, before);
            continue;
        }
        {
            writer_lock::Lock other_tool;
            ASSERT_TRUE(other_tool.Take(LocationOf(*adapter))) << other_tool.Why();
            std::optional<EnvVar> run, home;
            if (c.other_env) {
                run.emplace("XDG_RUNTIME_DIR", "/nonexistent-ramselq-run");
                home.emplace("HOME", "/root-of-someone-else");
            }
            r.Forget();
            if (c.search_first) {
                jobs::Updated updated;
                recording::Update(r, updated);
                EXPECT_TRUE(r.Failed()) << r.StatusText();
                EXPECT_TRUE(updated.locked_out);
            } else {
                jobs::Found found;
                recording::Search(r, found);
                EXPECT_EQ(r.LastStatus(), jobs::Status::NotConnected);
                EXPECT_TRUE(found.locked_out);
            }
            EXPECT_EQ(r.LastHint().kind, Hint::Kind::Busy);
            EXPECT_EQ(r.LastHint().reason, writer_lock::kBusyText);
            EXPECT_FALSE(r.UpdateOffered());
            EXPECT_TRUE(r.SearchOffered());
            EXPECT_EQ(model.transcript_count(Kind::FeatureSet) + model.transcript_count(Kind::FeatureGet) +
                          model.transcript_count(Kind::Write),
                      0u)
                << model.transcript_text().substr(0, 2000);
            EXPECT_EQ(model.eeprom(), before.bytes);
            EXPECT_EQ(BackupFiles(kSerial), backups) << "a refused update saved a backup";
        }

        // The other tool has finished: the same adapter is searched and updated.
        r.Forget();
        recording::Search(r);
        ASSERT_TRUE(r.UpdateOffered()) << r.StatusText();
        r.Forget();
        recording::Update(r);
        EXPECT_TRUE(r.Done()) << r.StatusText();
        EXPECT_EQ(r.LastHint(), Hint::Of(Hint::Kind::Finished));
        ExpectUserDataKept(model, before);
    }
}

// What may be found under the lock's name: anything but a regular file the
// tool can open refuses, at once and with the reason, never as "busy" (a
// script that waits for the other tool would wait forever).
TEST(UpdateWhileAnotherToolWrites, ALockThatCannotBeTakenRefusesWithTheReasonAndNeverHangs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock)> plant;  // makes the lock's name what the case needs
        const char* reason;
    };
    const Case cases[] = {
        {"no lock directory", [](const fs::path&) {}, "No such file or directory"},
        {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, "not a regular file"},
        {"a link to another file",
         [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "elsewhere", lock); },
         "Too many levels of symbolic links"},
        {"a directory", [](const fs::path& lock) { fs::create_directory(lock); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = PlugAdapter(0x0204, UserEeprom(UserSysCfg(kOlderRelease), BytesOf(LensTable(3)),
                                                      BytesOf(UserExpert())));
        const fs::path dir = fs::temp_directory_path() / ("ramselq-lock-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        std::optional<EnvVar> lock_dir;
        if (std::string(c.name) == "no lock directory") {
            lock_dir.emplace("RAMSELQ_TEST_LOCK_DIR", (dir / "missing").string());
        } else {
            fs::create_directories(dir);
            lock_dir.emplace("RAMSELQ_TEST_LOCK_DIR", dir.string());
            c.plant(writer_lock::PathFor(LocationOf(*adapter)));
        }
        RecordingReporter r;
        std::chrono::milliseconds took{};
        jobs::Found found;
        recording::Search(r, found, &took);
        EXPECT_LT(took, 20s) << "the search hung on the lock";
        EXPECT_EQ(r.LastStatus(), jobs::Status::NotConnected);
        const Hint hint = r.LastHint();
        EXPECT_EQ(hint.kind, Hint::Kind::LockFailed);
        EXPECT_EQ(hint.reason.rfind("cannot lock: " + writer_lock::PathFor(LocationOf(*adapter)).string(), 0), 0u)
            << hint.reason;
        EXPECT_NE(hint.reason.find(c.reason), std::string::npos) << hint.reason;
        EXPECT_EQ(adapter->model().transcript_count(Kind::FeatureSet), 0u);
        EXPECT_EQ(adapter->model().transcript_count(Kind::FeatureGet), 0u);
        lock_dir.reset();
        fs::remove_all(dir);
    }
}

// Another user meets the same lock: the file one user made is open to
// everyone's lock, and a file another user keeps closed says why. Needs root
// to act as two users; skipped otherwise.
TEST(UpdateWhileAnotherToolWrites, AnotherUserMeetsTheSameLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second tool as another user";
    constexpr uid_t kNobody = 65534;
    const fs::path dir = fs::temp_directory_path() / ("ramselq-lock-users-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
    EnvVar lock_dir("RAMSELQ_TEST_LOCK_DIR", dir.string());
    const std::string location = "1-7";

    // The other user's tool, in a child: 0 locked, 1 busy, 2 cannot lock.
    const auto other_user_takes = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
            writer_lock::Lock lock;
            ::_exit(lock.Take(location) ? 0 : lock.Busy() ? 1 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        writer_lock::Lock mine;
        ::umask(077);  // the file must be open to all the same
        ASSERT_TRUE(mine.Take(location)) << mine.Why();
        ::umask(022);
        EXPECT_EQ(other_user_takes(), 1) << "another user's tool must meet this lock";
    }
    EXPECT_EQ(other_user_takes(), 0) << "once it is let go, another user takes it";

    // A file another user keeps to itself is refused with the reason.
    fs::remove(writer_lock::PathFor(location));
    ASSERT_EQ(other_user_takes(), 0);  // nobody makes it now
    ASSERT_EQ(::chmod(writer_lock::PathFor(location).c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // A third user: neither root nor the file's owner.
        if (::setgid(kNobody - 1) != 0 || ::setuid(kNobody - 1) != 0) ::_exit(3);
        writer_lock::Lock lock;
        ::_exit(!lock.Take(location) && !lock.Busy() && lock.Why().find("Permission denied") != std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    fs::remove_all(dir);
}

}  // namespace
