// Whether the window has a display to open on. Asked before the toolkit
// starts, which would otherwise end with an error of its own that points
// nowhere near the terminal's commands.
#pragma once

namespace display {

// False when the system certainly offers the window no display (on Linux:
// no X display and no Wayland compositor named or at its usual place).
// True does not promise the toolkit will manage to open it.
bool Available();

}  // namespace display
