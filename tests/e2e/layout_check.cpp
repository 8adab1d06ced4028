// ramselq-e2e-layout: checks the window's layout report (one JSON line per
// fit of its lines, written by the program built with the test hooks when
// RAMSELQ_TEST_LAYOUT_REPORT names a file; app/window/layout_report.h).
//
//   ramselq-e2e-layout whole REPORT MAX_WIDTH SCREEN_W SCREEN_H
//       the last fit: the window is at most MAX_WIDTH wide and on the screen;
//       the status and hint lines lie inside the window, every line they
//       show fits their width, all of them their height, and together they
//       hold every word of the text; the gauge is inside the window, below
//       the hint. Prints the hint and the window's size.
//   ramselq-e2e-layout height-back REPORT FROM
//       a fit after line FROM (1-based) with an empty hint has the window's
//       height and width of the first fit with an empty hint.
//   ramselq-e2e-layout count REPORT
//       prints the number of fits
//
// Exit status 0 when every check holds; every failed check is printed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::vector<json> Read(const char* path) {
    std::vector<json> fits;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) fits.push_back(json::parse(line));
    return fits;
}

std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

int failures = 0;
void Fail(const std::string& what) {
    std::fprintf(stderr, "layout: %s\n", what.c_str());
    ++failures;
}

void CheckLine(const json& fit, const char* name) {
    if (!fit.contains(name)) return Fail(std::string("no ") + name + " line in the report");
    const json& line = fit[name];
    const int x = line["rect"][0], y = line["rect"][1], w = line["rect"][2], h = line["rect"][3];
    const int cw = fit["client"][0], ch = fit["client"][1];
    const std::string where = std::string(name) + " \"" + line["text"].get<std::string>() + "\": ";
    if (x < 0 || y < 0 || x + w > cw || y + h > ch)
        Fail(where + "outside the window (" + line["rect"].dump() + " in " + fit["client"].dump() + ")");
    std::string shown;
    for (size_t i = 0; i < line["shown"].size(); ++i) {
        shown += line["shown"][i].get<std::string>();
        if (line["widths"][i].get<int>() > w)
            Fail(where + "line \"" + line["shown"][i].get<std::string>() + "\" wider than the line");
    }
    if (line["best"][1].get<int>() > h) Fail(where + "its lines are higher than the line (" + line["best"].dump() + ")");
    if (WithoutSpaces(shown) != WithoutSpaces(line["text"].get<std::string>()))
        Fail(where + "the lines shown lack words: " + line["shown"].dump());
}

// The gauge lies inside the window, below the hint, at least its least
// height high.
void CheckGauge(const json& fit) {
    if (!fit.contains("gauge")) return Fail("no gauge in the report");
    const json& g = fit["gauge"];
    const int x = g[0], y = g[1], w = g[2], h = g[3];
    const int cw = fit["client"][0], ch = fit["client"][1];
    if (x < 0 || y < 0 || x + w > cw || y + h > ch || w <= 0 || h <= 0)
        Fail("the gauge is out of sight (" + g.dump() + " in " + fit["client"].dump() + ")");
    const json& hint = fit["hint"]["rect"];
    if (y < hint[1].get<int>() + hint[3].get<int>()) Fail("the hint runs into the gauge (" + g.dump() + ")");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "count" && argc == 3) {
        std::printf("%zu\n", Read(argv[2]).size());
        return 0;
    }
    if (mode == "whole" && argc == 6) {
        const std::vector<json> fits = Read(argv[2]);
        if (fits.empty()) {
            Fail("no fit reported");
            return 1;
        }
        const json& fit = fits.back();
        const int max_width = std::atoi(argv[3]), sw = std::atoi(argv[4]), sh = std::atoi(argv[5]);
        const int w = fit["window"][0], h = fit["window"][1], x = fit["position"][0], y = fit["position"][1];
        if (w > max_width) Fail("the window is " + std::to_string(w) + " wide");
        if (x < 0 || y < 0 || x + w > sw || y + h > sh) Fail("the window runs past the screen's edge");
        CheckLine(fit, "status");
        CheckLine(fit, "hint");
        CheckGauge(fit);
        std::printf("%dx%d %s\n", w, h, fit["hint"]["text"].get<std::string>().c_str());
        return failures ? 1 : 0;
    }
    if (mode == "height-back" && argc == 4) {
        const std::vector<json> fits = Read(argv[2]);
        const size_t from = std::strtoul(argv[3], nullptr, 10);
        const json* first = nullptr;
        for (const json& fit : fits)
            if (fit["hint"]["text"] == "") {
                first = &fit;
                break;
            }
        if (!first) {
            Fail("no fit with an empty hint");
            return 1;
        }
        for (size_t i = from; i < fits.size(); ++i)
            if (fits[i]["hint"]["text"] == "") {
                if (fits[i]["window"] != (*first)["window"])
                    Fail("with an empty hint again the window is " + fits[i]["window"].dump() + ", at first " +
                         (*first)["window"].dump());
                return failures ? 1 : 0;
            }
        Fail("no fit with an empty hint after fit " + std::to_string(from));
        return 1;
    }
    std::fprintf(stderr, "usage: see tests/e2e/layout_check.cpp\n");
    return 2;
}
