// A program of the console's tests: readies the console's output as the
// tool's main does, says which output code page the console has then, and
// ends as its argument says: "return" from main, "exit" (status 3), "wait"
// for a Ctrl-C that no command takes, or "job": wait in an update job's stop
// handling, where the second Ctrl-C ends the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/terminal/console.h"
#include "app/terminal/stop_signals.h"

int main(int argc, char** argv) {
    console::PrepareOutput();
    const std::string how = argc > 1 ? argv[1] : "return";
    std::printf("code page %u\n", ::GetConsoleOutputCP());
    std::fflush(stdout);
    if (how == "return") return 0;
    if (how == "exit") std::exit(3);
    std::unique_ptr<stop_signals::StopSignals> stops;
    if (how == "job") {
        stops = std::make_unique<stop_signals::StopSignals>();
        stops->JobBegins();
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    ::Sleep(30000);
    return 4;  // no Ctrl-C ended it
}
