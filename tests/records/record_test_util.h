// Helpers shared by the record tests: raw bytes of a record, hex golden
// strings, and the full log opened in a private directory so that a test can
// read back what the record operations reported.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "adapter/msg_log.h"

namespace rec_test {

using Bytes = std::vector<uint8_t>;

template <typename Record>
Bytes bytes_of(const Record& rec) {
    static_assert(std::is_trivially_copyable_v<Record>);
    Bytes out(sizeof rec);
    std::memcpy(out.data(), &rec, sizeof rec);
    return out;
}

template <typename Record>
void assign_bytes(Record& rec, const Bytes& bytes) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if (bytes.size() != sizeof rec) throw std::logic_error("record size mismatch");
    std::memcpy(&rec, bytes.data(), sizeof rec);
}

// "23 f4 64 02" -> {0x23, 0xf4, 0x64, 0x02}; spaces are ignored.
inline Bytes from_hex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline unsigned plain_sum(const Bytes& b, size_t first, size_t last) {
    unsigned sum = 0;
    for (size_t i = first; i <= last; ++i) sum += b.at(i);
    return sum & 0xFFFF;
}

// Opens the two logs for the life of the object.
class FullLog {
public:
    FullLog() {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("ramselq-records-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        my_msg_out_init(wxString((dir_ / "short.log").string()), wxString((dir_ / "full.log").string()));
    }
    ~FullLog() {
        my_msg_out_close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    FullLog(const FullLog&) = delete;
    FullLog& operator=(const FullLog&) = delete;

    // Full-log lines, each without its "YYYY-MM-DD HH:MM:SS:" stamp and CR LF.
    std::vector<std::string> lines() const {
        my_msg_out_flush();
        std::ifstream in(dir_ / "full.log", std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 20 && line[19] == ':') line.erase(0, 20);
            out.push_back(line);
        }
        return out;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace rec_test
