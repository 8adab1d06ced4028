// The update job's backup of the user's settings (app/files/settings_backup.h).
#pragma once

#include "app/jobs/jobs.h"

namespace jobs {

// Reads the adapter's settings and saves them; false when they could not be
// read (the update must not go on). A backup that cannot be stored leaves its
// reason in u.backup_problem, and the update goes on; a stored one its file
// in u.backup_file. Runs on the thread that owns the adapter.
bool BackUpSettings(Updated& u);

}  // namespace jobs
