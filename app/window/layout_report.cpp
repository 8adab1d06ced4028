/*
 * Measures the window, the gauge and each wrapped line, and appends the result as one JSON object
 * to the file an environment variable names. The variable is read at each call, and nothing is
 * measured when it is unset or empty. Without the test hooks Write has an empty body.
 */
#include "app/window/layout_report.h"

#ifdef RAMSELQ_TEST_HOOKS
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>
#endif

#include "app/window/wrapped_text.h"

namespace layout_report {

#ifdef RAMSELQ_TEST_HOOKS

namespace {

nlohmann::json Pair(int a, int b) { return nlohmann::json::array({a, b}); }

}  // namespace

void Write(const wxTopLevelWindow& window, const wxWindow* gauge,
           const std::vector<std::pair<const char*, WrappedText*>>& lines) {
    const char* path = std::getenv("RAMSELQ_TEST_LAYOUT_REPORT");
    if (!path || !*path) return;
    nlohmann::json report;
    report["window"] = Pair(window.GetSize().x, window.GetSize().y);
    report["client"] = Pair(window.GetClientSize().x, window.GetClientSize().y);
    report["position"] = Pair(window.GetScreenPosition().x, window.GetScreenPosition().y);
    // With no gauge the key is left out, not written as null.
    if (gauge) {
        const wxRect g = gauge->GetRect();
        report["gauge"] = nlohmann::json::array({g.x, g.y, g.width, g.height});
    }
    for (const auto& [name, text] : lines) {
        nlohmann::json line;
        line["text"] = text->GetLabelText().utf8_string();
        const wxRect r = text->GetRect();
        line["rect"] = nlohmann::json::array({r.x, r.y, r.width, r.height});
        line["best"] = Pair(text->GetBestSize().x, text->GetBestSize().y);
        line["shown"] = nlohmann::json::array();
        line["widths"] = nlohmann::json::array();
        // Both arrays grow together, so widths[i] belongs to shown[i].
        for (const wxString& shown : text->ShownLines()) {
            line["shown"].push_back(shown.utf8_string());
            line["widths"].push_back(text->GetTextExtent(shown).x);
        }
        // Names must differ from each other and from the keys above, or the later entry replaces
        // the earlier.
        report[name] = line;
    }
    // dump without an indent escapes line breaks inside texts, which keeps each report on one
    // line.
    std::ofstream(path, std::ios::app) << report.dump() << '\n';
}

#else

void Write(const wxTopLevelWindow&, const wxWindow*, const std::vector<std::pair<const char*, WrappedText*>>&) {}

#endif

}  // namespace layout_report
