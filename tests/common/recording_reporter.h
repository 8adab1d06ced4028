// A Reporter that keeps every call a job makes, in order, and a way to run
// the jobs as a face's worker runs them: for tests of the jobs themselves,
// with no window, no display and no terminal. What a face shows is what it
// was told here; the views below read the calls as the faces read them (the
// status line is the last status or update end, the hint line the last hint
// or named step).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/globals.h"
#include "adapter/sys_cfg_record.h"
#include "app/jobs/reporter.h"
#include "app/jobs/search_job.h"
#include "app/jobs/update_job.h"
#include "app/jobs/writer_lock.h"
#include "firmware/release.h"

namespace jobs {

inline const char* NameOf(Status s) {
    switch (s) {
        case Status::Searching: return "Searching";
        case Status::Several: return "Several";
        case Status::NotConnected: return "NotConnected";
        case Status::IncorrectAdapter: return "IncorrectAdapter";
        case Status::Identified: return "Identified";
        case Status::Unstable: return "Unstable";
        case Status::LegacyBootloader: return "LegacyBootloader";
        case Status::SameRelease: return "SameRelease";
        case Status::AdapterNewer: return "AdapterNewer";
    }
    return "?";
}

inline const char* NameOf(Step s) {
    switch (s) {
        case Step::None: return "None";
        case Step::Backup: return "Backup";
        case Step::Record: return "Record";
        case Step::Updater: return "Updater";
        case Step::Restart: return "Restart";
        case Step::Application: return "Application";
        case Step::Records: return "Records";
        case Step::RestoreReading: return "RestoreReading";
        case Step::RestoreLens: return "RestoreLens";
        case Step::RestoreExpert: return "RestoreExpert";
        case Step::RestoreReadBack: return "RestoreReadBack";
    }
    return "?";
}

inline const char* NameOf(Hint::Kind k) {
    using K = Hint::Kind;
    switch (k) {
        case K::Empty: return "Empty";
        case K::NoAdapter: return "NoAdapter";
        case K::Several: return "Several";
        case K::NoPermission: return "NoPermission";
        case K::WouldNotOpen: return "WouldNotOpen";
        case K::Busy: return "Busy";
        case K::LockFailed: return "LockFailed";
        case K::SmallReports: return "SmallReports";
        case K::Unanswered: return "Unanswered";
        case K::Unfinished: return "Unfinished";
        case K::UnfinishedDeclined: return "UnfinishedDeclined";
        case K::Failed: return "Failed";
        case K::NotFoundAgain: return "NotFoundAgain";
        case K::RefusedByGate: return "RefusedByGate";
        case K::Finished: return "Finished";
        case K::BackupProblem: return "BackupProblem";
    }
    return "?";
}

// For GoogleTest's messages and comparisons.
inline void PrintTo(Status s, std::ostream* os) { *os << NameOf(s); }
inline void PrintTo(Step s, std::ostream* os) { *os << NameOf(s); }
inline void PrintTo(Hint::Kind k, std::ostream* os) { *os << NameOf(k); }
inline void PrintTo(const Hint& h, std::ostream* os) {
    *os << NameOf(h.kind);
    if (h.step != Step::None) *os << " at " << NameOf(h.step);
    if (h.unanswered) *os << " (unanswered)";
    if (!h.reason.empty()) *os << ": " << h.reason;
}
inline bool operator==(const Hint& a, const Hint& b) {
    return a.kind == b.kind && a.step == b.step && a.reason == b.reason && a.unanswered == b.unanswered;
}
inline bool operator==(const Notice& a, const Notice& b) {
    return a.kind == b.kind && a.model == b.model && a.own == b.own;
}

}  // namespace jobs

namespace recording {

// One call to the Reporter, with what came with it.
struct Call {
    enum class What {
        IdentityShown,
        RecordWritten,
        StatusShown,
        HintShown,
        OfferUpdate,
        OfferSearch,
        UpdateEnded,
        StepsPlanned,
        StepsDone,
        StepBegins,
        ImageProgress,
        Notify,
        AskDowngrade,
        JobFinished,
    };
    explicit Call(What w) : what(w) {}
    What what;
    jobs::Identity identity;
    jobs::Status status = jobs::Status::Searching;
    jobs::Hint hint;
    jobs::Step step = jobs::Step::None;
    jobs::Notice notice{};
    bool flag = false;  // offered, done, or the answer given
    int steps = 0;
    uint32_t release = 0;
    std::string serial;
    uint32_t sent = 0, total = 0;
};

class RecordingReporter : public jobs::Reporter {
public:
    using What = Call::What;

    // answer: to the downgrade question.
    explicit RecordingReporter(bool answer = false) : answer_(answer) {}
    // A face lets the adapter go when it goes, as the window does.
    ~RecordingReporter() override {
        if (pHidDevice) hid_close(pHidDevice);
        pHidDevice = nullptr;
        hid_exit();
    }
    RecordingReporter(const RecordingReporter&) = delete;
    RecordingReporter& operator=(const RecordingReporter&) = delete;

    void AnswerQuestionWith(bool answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }
    // Runs on the job's thread at each call, after it is kept: a strike at
    // the moment the job reports something.
    std::function<void(const Call&)> on_call;

    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Forgets the calls so far; what is on offer stays as they left it.
    void Forget() {
        const bool update = UpdateOffered();
        const bool search = SearchOffered();
        std::lock_guard lock(mutex_);
        calls_.clear();
        update_offered_ = update;
        search_offered_ = search;
    }

    // --- what a face shows from the calls ------------------------------------

    // The status line: the last status, or the last update's end.
    std::optional<jobs::Status> LastStatus() const {
        std::optional<jobs::Status> s;
        for (const Call& c : Calls())
            if (c.what == What::StatusShown) s = c.status;
            else if (c.what == What::UpdateEnded) s.reset();
        return s;
    }
    // The last update's end: true done, false failed, nothing when none
    // ended since the last status.
    std::optional<bool> Ended() const {
        std::optional<bool> e;
        for (const Call& c : Calls())
            if (c.what == What::UpdateEnded) e = c.flag;
            else if (c.what == What::StatusShown) e.reset();
        return e;
    }
    bool Done() const { return Ended() == std::optional<bool>(true); }
    bool Failed() const { return Ended() == std::optional<bool>(false); }
    // The last hint given (an empty one when none was).
    jobs::Hint LastHint() const {
        jobs::Hint h;
        for (const Call& c : Calls())
            if (c.what == What::HintShown) h = c.hint;
        return h;
    }
    // The hint line as it changed: "hint <kind>" for each hint, "step
    // <step>" for each step the job showed.
    std::vector<std::string> HintLine() const {
        std::vector<std::string> line;
        for (const Call& c : Calls()) {
            if (c.what == What::HintShown) line.push_back(std::string("hint ") + jobs::NameOf(c.hint.kind));
            if (c.what == What::StepBegins) line.push_back(std::string("step ") + jobs::NameOf(c.step));
        }
        return line;
    }
    // Whether Update FW, and a new search, are on offer now: a face starts
    // with a search on offer and no update, and an update's end takes the
    // update off offer.
    bool UpdateOffered() const { return Offered(&RecordingReporter::update_offered_, What::OfferUpdate); }
    bool SearchOffered() const { return Offered(&RecordingReporter::search_offered_, What::OfferSearch); }
    // The progress: every number of steps planned, every number done.
    std::vector<int> Planned() const { return Numbers(What::StepsPlanned); }
    std::vector<int> StepsDone() const { return Numbers(What::StepsDone); }
    // The Version and Serial lines an update left (after its record write).
    std::optional<std::pair<uint32_t, std::string>> Written() const {
        std::optional<std::pair<uint32_t, std::string>> w;
        for (const Call& c : Calls())
            if (c.what == What::RecordWritten) w.emplace(c.release, c.serial);
        return w;
    }
    std::vector<jobs::Notice> Notices() const {
        std::vector<jobs::Notice> n;
        for (const Call& c : Calls())
            if (c.what == What::Notify) n.push_back(c.notice);
        return n;
    }
    size_t Count(What what) const {
        size_t n = 0;
        for (const Call& c : Calls()) n += c.what == what;
        return n;
    }
    // The status line in a few words, for tables and messages.
    std::string StatusText() const {
        if (const auto e = Ended()) return *e ? "Update Done" : "Update Fail";
        if (const auto s = LastStatus()) return jobs::NameOf(*s);
        return "(none)";
    }

    // --- the Reporter ------------------------------------------------------------

    void IdentityShown(const jobs::Identity& identity) override {
        Call c(What::IdentityShown);
        c.identity = identity;
        Keep(std::move(c));
    }
    void RecordWritten(uint32_t release, const std::string& serial) override {
        Call c(What::RecordWritten);
        c.release = release;
        c.serial = serial;
        Keep(std::move(c));
    }
    void StatusShown(jobs::Status status) override {
        Call c(What::StatusShown);
        c.status = status;
        Keep(std::move(c));
    }
    void HintShown(const jobs::Hint& hint) override {
        Call c(What::HintShown);
        c.hint = hint;
        Keep(std::move(c));
    }
    void OfferUpdate(bool offered) override { KeepFlag(What::OfferUpdate, offered); }
    void OfferSearch(bool offered) override { KeepFlag(What::OfferSearch, offered); }
    void UpdateEnded(bool done) override { KeepFlag(What::UpdateEnded, done); }
    void StepsPlanned(int steps) override { KeepSteps(What::StepsPlanned, steps); }
    void StepsDone(int steps) override { KeepSteps(What::StepsDone, steps); }
    void StepBegins(jobs::Step step) override {
        Call c(What::StepBegins);
        c.step = step;
        Keep(std::move(c));
    }
    void ImageProgress(uint32_t sent, uint32_t total) override {
        Call c(What::ImageProgress);
        c.sent = sent;
        c.total = total;
        Keep(std::move(c));
    }
    void Notify(const jobs::Notice& notice) override {
        Call c(What::Notify);
        c.notice = notice;
        Keep(std::move(c));
    }
    bool AskDowngrade() override {
        bool answer;
        {
            std::lock_guard lock(mutex_);
            answer = answer_;
        }
        KeepFlag(What::AskDowngrade, answer);
        return answer;
    }
    void JobFinished() override { Keep(Call(What::JobFinished)); }

private:
    void Keep(Call c) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(c);
        }
        if (on_call) on_call(c);
    }
    void KeepFlag(What what, bool flag) {
        Call c{what};
        c.flag = flag;
        Keep(std::move(c));
    }
    void KeepSteps(What what, int steps) {
        Call c{what};
        c.steps = steps;
        Keep(std::move(c));
    }
    std::vector<int> Numbers(What what) const {
        std::vector<int> n;
        for (const Call& c : Calls())
            if (c.what == what) n.push_back(c.steps);
        return n;
    }

    // The offer as the calls leave it: offer calls set it, an update's end
    // takes the update off offer.
    bool Offered(bool RecordingReporter::*initial, What offer) const {
        bool offered;
        std::vector<Call> calls;
        {
            std::lock_guard lock(mutex_);
            offered = this->*initial;
            calls = calls_;
        }
        for (const Call& c : calls)
            if (c.what == offer) offered = c.flag;
            else if (offer == What::OfferUpdate && c.what == What::UpdateEnded) offered = false;
        return offered;
    }

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool update_offered_ = false;
    bool search_offered_ = true;
    bool answer_;
};

// Runs a job as the faces' workers run it: on a thread of its own, from a
// clear stop flag, holding the writers' lock for the job's length. Returns
// the job's result; took, when given, is how long it ran.
inline int RunOnWorker(const std::function<int(writer_lock::Lock&)>& job,
                       std::chrono::milliseconds* took = nullptr) {
    thread_stop = false;
    int result = -1;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        writer_lock::Lock lock;
        result = job(lock);
    });
    worker.join();
    if (took)
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return result;
}

// The Search button's job, from the record's defaults as each face starts it.
inline int Search(RecordingReporter& r, jobs::Found& found, std::chrono::milliseconds* took = nullptr) {
    sa_eeprom_sys_cfg_init(pHidDevice, SA_TOOL_RELEASE_VER, SA_TOOL_APP_VER);
    return RunOnWorker([&](writer_lock::Lock& lock) { return jobs::RunSearch(r, lock, found); }, took);
}
inline int Search(RecordingReporter& r) {
    jobs::Found found;
    return Search(r, found);
}

// The Update FW button's job, after a search.
inline int Update(RecordingReporter& r, jobs::Updated& updated, std::chrono::milliseconds* took = nullptr) {
    return RunOnWorker([&](writer_lock::Lock& lock) { return jobs::RunUpdate(r, lock, updated); }, took);
}
inline int Update(RecordingReporter& r, std::chrono::milliseconds* took = nullptr) {
    jobs::Updated updated;
    return Update(r, updated, took);
}

}  // namespace recording
