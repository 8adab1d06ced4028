// The display of an X or Wayland session, as GTK finds it.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/window/display.h"

namespace display {

bool Available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && value[0]) return true;
    }
    // Without WAYLAND_DISPLAY a Wayland client tries the compositor's
    // default socket in the runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime && runtime[0] == '/' && ::stat((std::string(runtime) + "/wayland-0").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

}  // namespace display
