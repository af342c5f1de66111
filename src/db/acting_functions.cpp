#include "db/acting_functions.h"

#include "base/name_list.h"

#include <array>

namespace velmora {
namespace {

// Stock functions that act outside the database even inside a read-only transaction (the
// database host's files among them: a login with the rights reads or lists any file the server
// may), run a statement given as text (which could spell any of them), or give a session back
// rights it was switched away from.
constexpr auto acting_functions = std::to_array<std::string_view>({
    "dblink", "dblink_exec", "dblink_connect", "dblink_connect_u", "dblink_open", "dblink_send_query",
    "dblink_fetch", "dblink_get_result", "pg_terminate_backend", "pg_cancel_backend", "lo_export", "lo_import",
    "pg_file_write", "pg_file_rename", "pg_file_unlink", "pg_file_sync", "query_to_xml", "query_to_xmlschema",
    "query_to_xml_and_xmlschema", "ts_stat", "ts_rewrite", "crosstab", "crosstab2", "crosstab3", "crosstab4",
    "connectby", "set_config", "txid_current", "pg_current_xact_id", "pg_stat_reset", "pg_stat_reset_shared",
    "pg_stat_reset_single_table_counters", "pg_stat_reset_single_function_counters", "pg_stat_reset_slru",
    "pg_stat_reset_replication_slot", "pg_stat_reset_subscription_stats", "pg_switch_wal",
    "pg_create_restore_point", "pg_logical_emit_message", "pg_reload_conf", "pg_rotate_logfile", "pg_promote",
    "pg_create_physical_replication_slot", "pg_create_logical_replication_slot", "pg_drop_replication_slot",
    "pg_copy_physical_replication_slot", "pg_copy_logical_replication_slot", "pg_replication_slot_advance",
    "pg_logical_slot_get_changes", "pg_logical_slot_get_binary_changes", "pg_read_file", "pg_read_binary_file",
    "pg_ls_dir", "pg_backup_start", "load_extension", "pg_stat_file", "pg_ls_logdir", "pg_ls_waldir", "pg_ls_tmpdir",
    "pg_ls_archive_statusdir", "pg_ls_logicalsnapdir", "pg_ls_logicalmapdir", "pg_ls_replslotdir",
    // MariaDB and MySQL: any file the server's account may read, for a login with the FILE right.
    "load_file",
});

} // namespace

bool is_acting_function(std::string_view name)
{
    return holds_name(acting_functions, name);
}

} // namespace velmora
