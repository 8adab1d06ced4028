#include "app/window/display.h"

// A Windows session always has its desktop; a service without one cannot
// start a window program from a console anyway.
namespace display {

bool Available() { return true; }

}  // namespace display
