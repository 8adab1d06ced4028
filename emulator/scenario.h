// Scenario files of the emulator process: simple "key = value" lines that set
// up the adapter (configuration, EEPROM), its behaviour (faults, latency,
// absence after a reboot) and the files the process keeps. The keys are listed
// in emulator/README.md.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "emulator/emulated_adapter.h"

namespace emu {

struct Scenario {
    AdapterOptions options;
    std::string state_file;
    std::string transcript_file;
    // Settings of the adapter's memory and configuration, in file order;
    // applied only to a fresh adapter (not over a loaded state file).
    std::vector<std::pair<std::string, std::string>> memory;
    // Settings of behaviour (faults, latency), applied on every start.
    std::vector<std::pair<std::string, std::string>> behaviour;
    std::string base_dir;  // relative paths in the file are taken from here
};

// Parses scenario text; false with a message naming the line on error.
bool parse_scenario(const std::string& text, const std::string& base_dir, Scenario& out, std::string& error);
bool load_scenario_file(const std::string& path, Scenario& out, std::string& error);
// Applies the memory settings (fresh adapter) or only the behaviour ones.
bool apply_scenario(const Scenario& scenario, AdapterModel& model, bool fresh, std::string& error);

}  // namespace emu
