#include "app/terminal/terminal_words.h"

#include "app/files/settings_backup.h"
#include "app/jobs/jobs.h"

namespace terminal_words {

namespace {

// Printable, and trimmed of the blanks the window uses as an empty status.
std::string Trimmed(const wxString& text) {
    std::string s = settings_backup::PrintableText(text.utf8_string());
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string Command(const std::string& args, const std::string& again) {
    return "ramsel-q-update " + args + again;
}

std::string Said(const wxString& text, const std::string& again, const std::string& retry) {
    namespace w = jobs::window_words;
    const auto run = [&again](const std::string& args) { return "run '" + Command(args, again) + "'"; };
    // The status a search leaves when the adapter stopped answering while its
    // configuration or record was read.
    if (text == w::kSearching)
        return "The adapter stopped answering while its configuration or system record was read: unplug it, plug "
               "it in again and " +
               run("--search");
    if (text == w::kSameReleaseStatus) return "Firmware is newest: this release is installed (--update --reinstall writes it again)";
    if (text == w::kUnfinishedHint) return "The last update did not finish: " + run("--update") + " to complete it.";
    if (text == w::kUnfinishedDeclinedHint)
        return "The last update did not finish: " + run("--update --allow-older") + " to complete it.";
    if (text == w::kSeveralAdaptersHint)
        return "Pick one with --serial SERIAL or --port LOCATION ('ramsel-q-update --list' shows them).";
    if (text == w::kTryAgainHint) return "Plug the adapter in again if it is gone, then " + run(retry) + " to try again.";
    if (text == w::kNotFoundAgainHint)
        return "The adapter was not found again after its restart: plug it back into the USB port it was in, then " +
               run(retry) + ".";
    return Trimmed(text);
}

}  // namespace terminal_words
