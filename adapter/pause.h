// The worker's fixed pauses (SA_SLEEP, adapter/transport.h) all pass through
// here, so that a test can say what a pause does by a hook, as an emulated
// device skips its sleeps, never by a linker trick.
#pragma once

#include <functional>

// The system's pause: ms milliseconds in full, whatever signals arrive
// meanwhile. One implementation per system (pause_posix.cpp,
// pause_windows.cpp), chosen by the build.
void sa_system_pause(unsigned ms);

// What a pause does instead; it may call sa_system_pause with any length.
using sa_pause_hook_t = std::function<void(unsigned ms)>;
// Sets the hook for every thread; null gives the system's pause back. Set it
// while no job runs.
void sa_set_pause_hook(sa_pause_hook_t hook);
