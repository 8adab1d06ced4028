// Opens the diagnostic logs in a private temporary directory for the life of
// a test, so the test can read back what the code under test reported.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/msg_log.h"
#include "common/process.h"

class LogCapture {
public:
    LogCapture() {
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("ramselq-logcap-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        my_msg_out_init(wxString((dir_ / "short.log").string()), wxString((dir_ / "full.log").string()));
    }
    ~LogCapture() {
        my_msg_out_close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Full-log lines without their time stamp and CR LF: "[***ERR*** ]caption -- text".
    std::vector<std::string> full() const { return read("full.log", ':'); }
    // Short-log lines without their time stamp and CR LF: "caption -- text".
    std::vector<std::string> brief() const { return read("short.log", ','); }

    // Full-log lines that contain needle.
    std::vector<std::string> full_matching(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& l : full())
            if (l.find(needle) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    std::vector<std::string> read(const char* name, char after_stamp) const {
        my_msg_out_flush();
        std::ifstream in(dir_ / name, std::ios::binary);
        std::vector<std::string> out;
        // The stamp "YYYY-MM-DD HH:MM:SS" is 19 characters, then the separator.
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > 20 && line[19] == after_stamp) line.erase(0, 20);
            out.push_back(line);
        }
        return out;
    }

    std::filesystem::path dir_;
};
