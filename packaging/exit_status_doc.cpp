// Writes the exit-status table of app/terminal/exit_status.h where the
// documents show it, so that none of them holds a copy of its own:
//   exit_status_doc man IN OUT   the manual page IN with the table (roff) in
//                                place of the line ".\" @exit-status-table"
//   exit_status_doc markdown     the table as the user's guide shows it
//   exit_status_doc check FILE   fails unless FILE shows that table, row for row
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/exit_status.h"

namespace {

constexpr const char* kManMarker = ".\\\" @exit-status-table";

// The meaning as one sentence: its lines joined, its first letter a capital.
std::string Sentence(const char* meaning) {
    std::string s;
    for (const char* c = meaning; *c; ++c) s += *c == '\n' ? ' ' : *c;
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string Results(const exit_status::Row& row, const char* before, const char* after, const char* between) {
    std::string words;
    for (const char* w : row.results)
        if (w) words += (words.empty() ? "" : between) + std::string(before) + w + after;
    return words;
}

// Text as roff takes it: a minus that is one, no control character at the
// start of a line.
std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') out += "\\-";
        else if (c == '\\') out += "\\e";
        else out += c;
    }
    // Each sentence on a line of its own, as roff spaces them.
    for (std::size_t at = out.find(". "); at != std::string::npos; at = out.find(". ", at + 1))
        if (at + 2 < out.size() && std::isupper(static_cast<unsigned char>(out[at + 2]))) out[at + 1] = '\n';
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string Man() {
    std::string roff;
    for (const exit_status::Row& row : exit_status::kTable) {
        roff += ".TP\n.B " + std::to_string(row.status) + "\n" + Roff(Sentence(row.meaning));
        const std::string words = Results(row, "\"", "\"", " or ");
        roff += words.empty() ? ".\n" : "\n(result " + words + ").\n";
        roff += Roff(row.details) + "\n";
    }
    return roff;
}

std::vector<std::string> MarkdownRows() {
    std::vector<std::string> rows{"| Status | `result` | Meaning |", "|---|---|---|"};
    for (const exit_status::Row& row : exit_status::kTable)
        rows.push_back("| " + std::to_string(row.status) + " | " + Results(row, "`\"", "\"`", ", ") + " | " +
                       Sentence(row.meaning) + ". " + row.details + " |");
    return rows;
}

int WriteMan(const char* in_path, const char* out_path) {
    std::ifstream in(in_path);
    if (!in) {
        std::cerr << "exit_status_doc: cannot read " << in_path << "\n";
        return 1;
    }
    std::ostringstream page;
    int markers = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == kManMarker) {
            page << Man();
            ++markers;
        } else {
            page << line << "\n";
        }
    }
    if (markers != 1) {
        std::cerr << "exit_status_doc: " << in_path << " has " << markers << " lines '" << kManMarker
                  << "', not one\n";
        return 1;
    }
    std::ofstream out(out_path);
    out << page.str();
    return out.flush() ? 0 : 1;
}

int Check(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "exit_status_doc: cannot read " << path << "\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> rows = MarkdownRows();
    std::size_t found = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == rows[0]) {
            ++found;
            for (std::size_t r = 1; r < rows.size(); ++r)
                if (i + r >= lines.size() || lines[i + r] != rows[r]) {
                    std::cerr << path << ":" << i + r + 1 << ": the exit-status table differs from "
                              << "app/terminal/exit_status.h; the row should read\n" << rows[r] << "\n";
                    return 1;
                }
            const std::size_t after = i + rows.size();
            if (after < lines.size() && lines[after].rfind("|", 0) == 0) {
                std::cerr << path << ":" << after + 1 << ": a row app/terminal/exit_status.h does not have\n";
                return 1;
            }
        }
    if (found != 1) {
        std::cerr << path << ": " << found << " exit-status tables (a line '" << rows[0] << "'), not one\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "man" && argc == 4) return WriteMan(argv[2], argv[3]);
    if (mode == "check" && argc == 3) return Check(argv[2]);
    if (mode == "markdown" && argc == 2) {
        for (const std::string& row : MarkdownRows()) std::cout << row << "\n";
        return std::cout.flush() ? 0 : 1;
    }
    std::cerr << "usage: exit_status_doc man IN OUT | markdown | check FILE\n";
    return 2;
}
