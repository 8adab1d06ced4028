// The update job's backup of the user's settings (app/files/settings_backup.h).
#pragma once

#include "app/files/settings_backup.h"
#include "app/jobs/update_job.h"

namespace jobs {

// Reads the adapter's settings and saves them; false when they could not be
// read (the update must not go on). A backup that cannot be stored leaves its
// reason in u.backup_problem, and the update goes on; a stored one its file
// in u.backup_file. held gets the settings as read, before anything was
// written. Runs on the thread that owns the adapter.
bool BackUpSettings(Updated& u, settings_backup::Snapshot& held);

}  // namespace jobs
