#pragma once

namespace velmora {

/// Cancels on their servers the database queries still running when the application ends
/// (a closed socket alone does not stop PostgreSQL or MariaDB from finishing a long query), and
/// every query that starts after this. Waits for the cancel requests a few seconds at most, so
/// an unreachable server cannot hold up the exit.
void cancel_database_work_at_exit();

} // namespace velmora
