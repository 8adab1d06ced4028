// The gate in front of a test release. A build that carries a test release
// (made-up images enciphered with our emulator's key, the release in
// firmware/bundle) must never write it to a real adapter: the adapter would
// decipher it with its own key into garbage and be left without an
// application. Such a build writes only when it was started for the simulated
// adapter, which the launcher of the emulator (emulator/run-with-emulator.sh,
// used by scripts/run.sh) and the tests say by setting kSimulatedMarker to
// "1". A build with a real release has no gate.
//
// Called on the worker at the start of the update job, before anything is
// written; reads the environment only.
#pragma once

#include <wx/string.h>

namespace test_release_gate {

// The environment variable that marks a run for the simulated adapter.
constexpr const char* kSimulatedMarker = "RAMSELQ_SIMULATED_ADAPTER";

// True when this build carries a test release and the tool was not started
// for the simulated adapter; then it has written one line to the support
// log, and the update must end before its first write.
bool RefusesUpdate();

}  // namespace test_release_gate
