// The system-independent half of process.h.
#include "common/process.h"

#include <algorithm>

// Hands out lines from m_pending and calls Fill() only when no LF is in it, so one read may serve
// several calls. If the whole output is "a\r\nb", the calls give "a", then "b", then false.
bool ChildProcess::ReadLine(std::string& line) {
    for (;;) {
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_pending.erase(0, end + 1);
            return true;
        }
        if (!Fill()) break;
    }
    // A last line without its end.
    if (m_pending.empty()) return false;
    line.swap(m_pending);
    m_pending.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool ProgramRun::Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string ProgramRun::Text() const {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<ChildProcess::EnvChange>& env) {
    ProgramRun run;
    ChildProcess child(program, args, env);
    // When no child could be made, ReadLine() returns false at once and Wait() gives -1, so lines
    // stays empty.
    for (std::string line; child.ReadLine(line);) run.lines.push_back(line);
    run.status = child.Wait();
    return run;
}
