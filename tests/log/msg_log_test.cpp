// The diagnostic log: line formats, the error marker, append mode, and the
// closed state in which the application runs.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/defs.h>

#include "adapter/msg_log.h"
#include "common/process.h"

namespace fs = std::filesystem;

namespace {

// Matches only the shape of the time stamp: any digits in the right places pass, so the tests
// don't depend on the clock.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

// Binary mode keeps the CR LF pairs on every system, which the line-format tests match literally.
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lines of a file, each still carrying its CR LF.
std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    const std::string s = slurp(p);
    size_t start = 0;
    // Each pass cuts one line up to and including its '\n'. A last part without one still counts
    // as a line: "a\r\nb" gives "a\r\n" and "b", so an unfinished line shows up in the size
    // checks.
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(s.substr(start, nl + 1 - start));
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

// The log handles pLogFile and pFullLogFile are global to the process, so each test starts and
// ends with both closed and works in a directory of its own.
class MsgLog : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("ramselq-log-" + std::to_string(ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        my_msg_out_close();
    }
    void TearDown() override {
        // Closing comes before the removal, since Windows normally refuses to delete a file that
        // is still open.
        my_msg_out_close();
        fs::remove_all(dir);
    }
    void open_both() {
        my_msg_out_init(wxString((dir / "short.log").string()), wxString((dir / "full.log").string()));
        ASSERT_NE(pLogFile, nullptr);
        ASSERT_NE(pFullLogFile, nullptr);
    }
    fs::path dir;
};

TEST_F(MsgLog, ClosedLogsWriteNothingAndCreateNoFile) {
    my_wxMessageBox("text", "caption", wxOK | wxICON_ERROR);
    my_wxLogMessage("text", "caption", 5);
    my_msg_out_flush();
    EXPECT_EQ(pLogFile, nullptr);
    EXPECT_EQ(pFullLogFile, nullptr);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MsgLog, ErrorMarkerOnlyForTheErrorBit) {
    struct Case {
        long style;
        bool marked;
    };
    // The two marked styles are exactly those with bit 0x200 set. 5, 0x800 and 0x804 lack it, so
    // neither another icon bit nor the low bits may bring the marker.
    const Case cases[] = {
        {0x204, true}, {0x200, true}, {5, false}, {0x800, false}, {0x804, false},
    };
    open_both();
    // The caption carries the style in hex, which ties each log line to its case when the lines
    // are matched by index below.
    for (const Case& c : cases) my_wxMessageBox("body", wxString::Format("style %lx", c.style), c.style);
    // The logs stay open here, so without the flush the text could still sit in a buffer when the
    // file is read back.
    my_msg_out_flush();

    const auto lines = lines_of(dir / "full.log");
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The asterisks are escaped because the marker becomes part of a regex. It belongs between
        // the colon after the stamp and the caption: "<stamp>:***ERR*** style 204 -- body".
        const std::string marker = cases[i].marked ? R"(\*\*\*ERR\*\*\* )" : "";
        const std::regex want("^" + kStamp + ":" + marker +
                              wxString::Format("style %lx", cases[i].style).ToStdString() +
                              " -- body\r\n$");
        EXPECT_TRUE(std::regex_match(lines[i], want)) << "style " << std::hex << cases[i].style
                                                      << ": " << lines[i];
    }
    EXPECT_TRUE(slurp(dir / "short.log").empty()) << "full-log reports stay out of the short log";
}

TEST_F(MsgLog, LogMessageGoesToBothLogsWithoutMarker) {
    open_both();
    my_wxLogMessage("g_get_feature_report_max_retryTime = 3", "Get Feature Report", 5);
    my_msg_out_flush();

    const auto short_lines = lines_of(dir / "short.log");
    const auto full_lines = lines_of(dir / "full.log");
    ASSERT_EQ(short_lines.size(), 1u);
    ASSERT_EQ(full_lines.size(), 1u);
    // The two logs differ only in the character after the stamp: a comma in the short log, a colon
    // in the full one. The caption is written first although it is the second argument.
    EXPECT_TRUE(std::regex_match(
        short_lines[0],
        std::regex("^" + kStamp + ",Get Feature Report -- g_get_feature_report_max_retryTime = 3\r\n$")))
        << short_lines[0];
    EXPECT_TRUE(std::regex_match(
        full_lines[0],
        std::regex("^" + kStamp + ":Get Feature Report -- g_get_feature_report_max_retryTime = 3\r\n$")))
        << full_lines[0];
}

TEST_F(MsgLog, OpeningAnExistingLogAppends) {
    {
        // Each stream is a temporary that closes at the end of its statement, so the earlier line
        // is on disk before the logs are opened.
        std::ofstream(dir / "short.log", std::ios::binary) << "earlier short\r\n";
        std::ofstream(dir / "full.log", std::ios::binary) << "earlier full\r\n";
    }
    open_both();
    my_wxLogMessage("new", "cap", 5);
    my_msg_out_close();

    const auto short_lines = lines_of(dir / "short.log");
    const auto full_lines = lines_of(dir / "full.log");
    ASSERT_EQ(short_lines.size(), 2u);
    ASSERT_EQ(full_lines.size(), 2u);
    EXPECT_EQ(short_lines[0], "earlier short\r\n");
    EXPECT_EQ(full_lines[0], "earlier full\r\n");
    EXPECT_NE(short_lines[1].find("cap -- new\r\n"), std::string::npos);
    EXPECT_NE(full_lines[1].find("cap -- new\r\n"), std::string::npos);
}

TEST_F(MsgLog, UnopenableShortLogLeavesBothClosed) {
    // The directory "missing" is never made, so the short log cannot be opened. The full log's
    // path would work, yet that file must not even be created.
    my_msg_out_init(wxString((dir / "missing" / "short.log").string()),
                    wxString((dir / "full.log").string()));
    EXPECT_EQ(pLogFile, nullptr);
    EXPECT_EQ(pFullLogFile, nullptr);
    EXPECT_FALSE(fs::exists(dir / "full.log"));
}

TEST_F(MsgLog, UnopenableFullLogKeepsShortLogWriting) {
    // The reverse case is not symmetric: init keeps the short log open. support_log::Open is
    // stricter, and its own test expects both closed when the full log fails.
    my_msg_out_init(wxString((dir / "short.log").string()),
                    wxString((dir / "missing" / "full.log").string()));
    ASSERT_NE(pLogFile, nullptr);
    EXPECT_EQ(pFullLogFile, nullptr);
    my_wxLogMessage("still here", "cap", 5);
    my_msg_out_flush();
    ASSERT_EQ(lines_of(dir / "short.log").size(), 1u);
}

}  // namespace

namespace {

// A lens or a path outside ASCII reaches the log as UTF-8, which a user's
// editor reads on either system: on Linux under a UTF-8 locale, on Windows
// whatever its ANSI code page (which holds no Cyrillic in the West).
TEST_F(MsgLog, TextOutsideAsciiIsWrittenAsUtf8) {
    std::setlocale(LC_ALL, "C.UTF-8");
    open_both();
    const wxString text = wxString::FromUTF8("\xD0\x9E\xD0\xB1\xD1\x8A\xD0\xB5\xD0\xBA\xD1\x82\xD0\xB8\xD0\xB2 \xC3\x9F");
    my_wxLogMessage(text, "Lens", 5);
    my_msg_out_flush();
    // setlocale acts on the whole process, so "C", the locale a C program starts in, is put back
    // before other tests run.
    std::setlocale(LC_ALL, "C");
    // These are the same bytes the text was built from, so a conversion that replaces or drops a
    // character on the way makes the search fail.
    const std::string utf8 = "Lens -- \xD0\x9E\xD0\xB1\xD1\x8A\xD0\xB5\xD0\xBA\xD1\x82\xD0\xB8\xD0\xB2 \xC3\x9F\r\n";
    EXPECT_NE(slurp(dir / "short.log").find(utf8), std::string::npos) << slurp(dir / "short.log");
    EXPECT_NE(slurp(dir / "full.log").find(utf8), std::string::npos) << slurp(dir / "full.log");
}

}  // namespace
