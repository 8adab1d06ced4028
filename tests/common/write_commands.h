// Counts what an emulated adapter was told to write, read with the adapter's
// own description of the wire: a command that must have written nothing is
// caught however it was sent.
#pragma once

#include "emulator/adapter_model.h"
#include "emulator/wire.h"

// Memory commands that write (EEPROM or flash).
inline int WriteCommands(const emu::AdapterModel& m) {
    namespace mem = emu::wire::memory;
    int n = 0;
    for (const auto& e : m.transcript())
        if (e.kind == emu::TranscriptEntry::Kind::FeatureSet && e.bytes.size() >= emu::wire::kCommandReportLen &&
            e.bytes[emu::wire::kOffCode] == mem::kCode && e.bytes[mem::kOffMode] != mem::kModeRead)
            ++n;
    return n;
}
