/*
 * Checks a build constant, then one environment variable, and on refusal reports the reason
 * itself, so the caller only has to stop.
 */
#include "app/jobs/test_release_gate.h"

#include <cstdlib>
#include <cstring>

#include <wx/defs.h>

#include "adapter/msg_log.h"
#include "firmware/release.h"

namespace test_release_gate {

bool RefusesUpdate() {
    if (!SA_TOOL_RELEASE_IS_TEST) return false;
    const char* marker = std::getenv(kSimulatedMarker);
    // Only the exact text "1" lifts the refusal; unset, empty, "0" or "true" leave it standing.
    if (marker && std::strcmp(marker, "1") == 0) return false;
    my_wxMessageBox(wxT("refused: this build carries the test firmware release ") +
                        wxString(sa_release_text(SA_TOOL_RELEASE_VER)) +
                        wxT(", which is not for real adapters, and was not started for the simulated adapter (") +
                        kSimulatedMarker + wxT("=1); nothing was written"),
                    wxT("Update FW"), wxICON_ERROR);
    return true;
}

}  // namespace test_release_gate
