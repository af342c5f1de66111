#include "db/members/postgres_catalogue_lists.h"

#include <algorithm>
#include <array>

// What members may read of a PostgreSQL server's own catalogues. scripts/postgres-catalogue-lists.py
// checks the vetted blocks against a stock PostgreSQL 15 server and writes the generated ones.
//
// The rule for a catalogue relation (pg_catalog, information_schema): listed only when a member
// needs it to learn the shared database's schema (its tables, columns, types, constraints,
// indexes, views, functions, sequences) and it holds none of these:
//   - secrets: password verifiers and the passwords kept for other servers (pg_authid,
//     pg_shadow, user mappings, subscriptions, foreign servers' and wrappers' options), and the
//     planner's statistics, which copy the values of every analysed column (pg_statistic*,
//     pg_stats*);
//   - other sessions' statements and activity: pg_stat_*, pg_statio_*, pg_locks,
//     pg_prepared_*, pg_cursors, replication and slot states;
//   - the server's files and settings: pg_settings, pg_file_settings, pg_hba_file_rules,
//     pg_config, large objects, pg_db_role_setting;
//   - the server's accounts and other databases as relations: pg_roles, pg_user, role
//     memberships, the catalogues shared by every database of the cluster.
// Role names, database names, the comments on them and whether a role is a member of another
// stay readable all the same, as PostgreSQL shows them to every login: through vetted functions
// such as pg_get_userbyid, ::regrole, pg_describe_object, pg_identify_object,
// shobj_description and pg_has_role, and through the owner columns of the listed relations.
// What the lists keep from members is the rest of those relations: role attributes, password
// verifiers, per-role and per-database settings, and the shared catalogues' other columns.
// pg_toast and the temporary schemas are never read. Anything left off is refused, so a
// relation a new server version adds stays closed until it is vetted here.
//
// The rule for a setting: SHOW only what the server shows any plain role in pg_settings, that is
// without pg_read_all_settings: no setting the server keeps for superusers (GUC_SUPERUSER_ONLY).

namespace velmora {
namespace {

// BEGIN vetted pg_catalog
constexpr auto pg_catalog_reads = std::to_array<std::string_view>({
    "pg_aggregate", "pg_am", "pg_amop", "pg_amproc", "pg_attrdef", "pg_attribute", "pg_cast", "pg_class",
    "pg_collation", "pg_constraint", "pg_conversion", "pg_depend", "pg_description", "pg_enum", "pg_event_trigger",
    "pg_extension",
    "pg_index", "pg_indexes", "pg_inherits", "pg_language", "pg_matviews", "pg_namespace", "pg_opclass",
    "pg_operator", "pg_opfamily", "pg_partitioned_table", "pg_policies", "pg_policy", "pg_proc", "pg_range",
    "pg_rewrite", "pg_rules", "pg_sequence", "pg_sequences", "pg_tables", "pg_transform", "pg_trigger",
    "pg_ts_config", "pg_ts_config_map", "pg_ts_dict", "pg_ts_parser", "pg_ts_template", "pg_type", "pg_views",
});
// END vetted pg_catalog

// BEGIN vetted information_schema
constexpr auto information_schema_reads = std::to_array<std::string_view>({
    "attributes", "character_sets", "check_constraint_routine_usage", "check_constraints",
    "collation_character_set_applicability", "collations", "column_column_usage", "column_domain_usage",
    "column_privileges", "column_udt_usage", "columns", "constraint_column_usage", "constraint_table_usage",
    "data_type_privileges", "domain_constraints", "domain_udt_usage", "domains", "element_types",
    "information_schema_catalog_name", "key_column_usage", "parameters", "referential_constraints",
    "routine_column_usage", "routine_privileges", "routine_routine_usage", "routine_sequence_usage",
    "routine_table_usage", "routines", "schemata", "sequences", "sql_features", "sql_implementation_info",
    "sql_parts", "sql_sizing", "table_constraints", "table_privileges", "tables", "transforms",
    "triggered_update_columns", "triggers", "udt_privileges", "usage_privileges", "user_defined_types",
    "view_column_usage", "view_routine_usage", "view_table_usage", "views",
});
// END vetted information_schema

constexpr auto information_schema_relations = std::to_array<std::string_view>({
// BEGIN generated information_schema relations
    "_pg_foreign_data_wrappers", "_pg_foreign_servers", "_pg_foreign_table_columns", "_pg_foreign_tables",
    "_pg_user_mappings", "administrable_role_authorizations", "applicable_roles", "attributes",
    "character_sets", "check_constraint_routine_usage", "check_constraints",
    "collation_character_set_applicability", "collations", "column_column_usage", "column_domain_usage",
    "column_options", "column_privileges", "column_udt_usage", "columns", "constraint_column_usage",
    "constraint_table_usage", "data_type_privileges", "domain_constraints", "domain_udt_usage", "domains",
    "element_types", "enabled_roles", "foreign_data_wrapper_options", "foreign_data_wrappers",
    "foreign_server_options", "foreign_servers", "foreign_table_options", "foreign_tables",
    "information_schema_catalog_name", "key_column_usage", "parameters", "referential_constraints",
    "role_column_grants", "role_routine_grants", "role_table_grants", "role_udt_grants", "role_usage_grants",
    "routine_column_usage", "routine_privileges", "routine_routine_usage", "routine_sequence_usage",
    "routine_table_usage", "routines", "schemata", "sequences", "sql_features", "sql_implementation_info",
    "sql_parts", "sql_sizing", "table_constraints", "table_privileges", "tables", "transforms",
    "triggered_update_columns", "triggers", "udt_privileges", "usage_privileges", "user_defined_types",
    "user_mapping_options", "user_mappings", "view_column_usage", "view_routine_usage", "view_table_usage",
    "views",
// END generated information_schema relations
});

constexpr auto plain_role_settings = std::to_array<std::string_view>({
// BEGIN generated settings
    "allow_in_place_tablespaces", "allow_system_table_mods", "application_name", "archive_cleanup_command",
    "archive_command", "archive_library", "archive_mode", "archive_timeout", "array_nulls",
    "authentication_timeout", "autovacuum", "autovacuum_analyze_scale_factor", "autovacuum_analyze_threshold",
    "autovacuum_freeze_max_age", "autovacuum_max_workers", "autovacuum_multixact_freeze_max_age",
    "autovacuum_naptime", "autovacuum_vacuum_cost_delay", "autovacuum_vacuum_cost_limit",
    "autovacuum_vacuum_insert_scale_factor", "autovacuum_vacuum_insert_threshold",
    "autovacuum_vacuum_scale_factor", "autovacuum_vacuum_threshold", "autovacuum_work_mem",
    "backend_flush_after", "backslash_quote", "backtrace_functions", "bgwriter_delay", "bgwriter_flush_after",
    "bgwriter_lru_maxpages", "bgwriter_lru_multiplier", "block_size", "bonjour", "bonjour_name",
    "bytea_output", "check_function_bodies", "checkpoint_completion_target", "checkpoint_flush_after",
    "checkpoint_timeout", "checkpoint_warning", "client_connection_check_interval", "client_encoding",
    "client_min_messages", "cluster_name", "commit_delay", "commit_siblings", "compute_query_id",
    "constraint_exclusion", "cpu_index_tuple_cost", "cpu_operator_cost", "cpu_tuple_cost",
    "cursor_tuple_fraction", "data_checksums", "data_directory_mode", "data_sync_retry", "datestyle",
    "db_user_namespace", "deadlock_timeout", "debug_assertions", "debug_discard_caches", "debug_pretty_print",
    "debug_print_parse", "debug_print_plan", "debug_print_rewritten", "default_statistics_target",
    "default_table_access_method", "default_tablespace", "default_text_search_config",
    "default_toast_compression", "default_transaction_deferrable", "default_transaction_isolation",
    "default_transaction_read_only", "dynamic_shared_memory_type", "effective_cache_size",
    "effective_io_concurrency", "enable_async_append", "enable_bitmapscan", "enable_gathermerge",
    "enable_hashagg", "enable_hashjoin", "enable_incremental_sort", "enable_indexonlyscan",
    "enable_indexscan", "enable_material", "enable_memoize", "enable_mergejoin", "enable_nestloop",
    "enable_parallel_append", "enable_parallel_hash", "enable_partition_pruning",
    "enable_partitionwise_aggregate", "enable_partitionwise_join", "enable_seqscan", "enable_sort",
    "enable_tidscan", "escape_string_warning", "event_source", "exit_on_error", "extra_float_digits",
    "force_parallel_mode", "from_collapse_limit", "fsync", "full_page_writes", "geqo", "geqo_effort",
    "geqo_generations", "geqo_pool_size", "geqo_seed", "geqo_selection_bias", "geqo_threshold",
    "gin_fuzzy_search_limit", "gin_pending_list_limit", "hash_mem_multiplier", "hot_standby",
    "hot_standby_feedback", "huge_page_size", "huge_pages", "idle_in_transaction_session_timeout",
    "idle_session_timeout", "ignore_checksum_failure", "ignore_invalid_pages", "ignore_system_indexes",
    "in_hot_standby", "integer_datetimes", "intervalstyle", "jit", "jit_above_cost", "jit_debugging_support",
    "jit_dump_bitcode", "jit_expressions", "jit_inline_above_cost", "jit_optimize_above_cost",
    "jit_profiling_support", "jit_tuple_deforming", "join_collapse_limit", "krb_caseins_users", "lc_collate",
    "lc_ctype", "lc_messages", "lc_monetary", "lc_numeric", "lc_time", "listen_addresses",
    "lo_compat_privileges", "local_preload_libraries", "lock_timeout", "log_autovacuum_min_duration",
    "log_checkpoints", "log_connections", "log_destination", "log_disconnections", "log_duration",
    "log_error_verbosity", "log_executor_stats", "log_file_mode", "log_hostname", "log_line_prefix",
    "log_lock_waits", "log_min_duration_sample", "log_min_duration_statement", "log_min_error_statement",
    "log_min_messages", "log_parameter_max_length", "log_parameter_max_length_on_error", "log_parser_stats",
    "log_planner_stats", "log_recovery_conflict_waits", "log_replication_commands", "log_rotation_age",
    "log_rotation_size", "log_startup_progress_interval", "log_statement", "log_statement_sample_rate",
    "log_statement_stats", "log_temp_files", "log_timezone", "log_transaction_sample_rate",
    "log_truncate_on_rotation", "logging_collector", "logical_decoding_work_mem",
    "maintenance_io_concurrency", "maintenance_work_mem", "max_connections", "max_files_per_process",
    "max_function_args", "max_identifier_length", "max_index_keys", "max_locks_per_transaction",
    "max_logical_replication_workers", "max_parallel_maintenance_workers", "max_parallel_workers",
    "max_parallel_workers_per_gather", "max_pred_locks_per_page", "max_pred_locks_per_relation",
    "max_pred_locks_per_transaction", "max_prepared_transactions", "max_replication_slots",
    "max_slot_wal_keep_size", "max_stack_depth", "max_standby_archive_delay", "max_standby_streaming_delay",
    "max_sync_workers_per_subscription", "max_wal_senders", "max_wal_size", "max_worker_processes",
    "min_dynamic_shared_memory", "min_parallel_index_scan_size", "min_parallel_table_scan_size",
    "min_wal_size", "old_snapshot_threshold", "parallel_leader_participation", "parallel_setup_cost",
    "parallel_tuple_cost", "password_encryption", "plan_cache_mode", "port", "post_auth_delay",
    "pre_auth_delay", "primary_slot_name", "promote_trigger_file", "quote_all_identifiers",
    "random_page_cost", "recovery_end_command", "recovery_init_sync_method", "recovery_min_apply_delay",
    "recovery_prefetch", "recovery_target", "recovery_target_action", "recovery_target_inclusive",
    "recovery_target_lsn", "recovery_target_name", "recovery_target_time", "recovery_target_timeline",
    "recovery_target_xid", "recursive_worktable_factor", "remove_temp_files_after_crash",
    "restart_after_crash", "restore_command", "restrict_nonsystem_relation_kind", "row_security",
    "search_path", "segment_size", "seq_page_cost", "server_encoding", "server_version", "server_version_num",
    "session_replication_role", "shared_buffers", "shared_memory_size", "shared_memory_size_in_huge_pages",
    "shared_memory_type", "ssl", "ssl_ca_file", "ssl_cert_file", "ssl_crl_dir", "ssl_crl_file",
    "ssl_key_file", "ssl_library", "ssl_passphrase_command_supports_reload", "ssl_prefer_server_ciphers",
    "standard_conforming_strings", "statement_timeout", "stats_fetch_consistency",
    "superuser_reserved_connections", "synchronize_seqscans", "synchronous_commit",
    "synchronous_standby_names", "syslog_facility", "syslog_ident", "syslog_sequence_numbers",
    "syslog_split_messages", "tcp_keepalives_count", "tcp_keepalives_idle", "tcp_keepalives_interval",
    "tcp_user_timeout", "temp_buffers", "temp_file_limit", "temp_tablespaces", "timezone",
    "timezone_abbreviations", "trace_notify", "trace_recovery_messages", "trace_sort", "track_activities",
    "track_activity_query_size", "track_commit_timestamp", "track_counts", "track_functions",
    "track_io_timing", "track_wal_io_timing", "transaction_deferrable", "transaction_isolation",
    "transaction_read_only", "transform_null_equals", "unix_socket_group", "unix_socket_permissions",
    "update_process_title", "vacuum_cost_delay", "vacuum_cost_limit", "vacuum_cost_page_dirty",
    "vacuum_cost_page_hit", "vacuum_cost_page_miss", "vacuum_defer_cleanup_age", "vacuum_failsafe_age",
    "vacuum_freeze_min_age", "vacuum_freeze_table_age", "vacuum_multixact_failsafe_age",
    "vacuum_multixact_freeze_min_age", "vacuum_multixact_freeze_table_age", "wal_block_size", "wal_buffers",
    "wal_compression", "wal_consistency_checking", "wal_decode_buffer_size", "wal_init_zero", "wal_keep_size",
    "wal_level", "wal_log_hints", "wal_receiver_create_temp_slot", "wal_receiver_status_interval",
    "wal_receiver_timeout", "wal_recycle", "wal_retrieve_retry_interval", "wal_segment_size",
    "wal_sender_timeout", "wal_skip_threshold", "wal_sync_method", "wal_writer_delay",
    "wal_writer_flush_after", "work_mem", "xmlbinary", "xmloption", "zero_damaged_pages",
// END generated settings
});

template<size_t N>
bool listed(std::array<std::string_view, N> const& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

bool is_member_catalogue_relation(std::string_view schema, std::string_view name)
{
    if (schema == "pg_catalog")
        return listed(pg_catalog_reads, name);
    if (schema == "information_schema")
        return listed(information_schema_reads, name);
    return false;
}

std::vector<std::pair<std::string_view, std::string_view>> member_catalogue_relations()
{
    std::vector<std::pair<std::string_view, std::string_view>> relations;
    for (auto name : pg_catalog_reads)
        relations.emplace_back("pg_catalog", name);
    for (auto name : information_schema_reads)
        relations.emplace_back("information_schema", name);
    return relations;
}

bool is_information_schema_relation(std::string_view name) { return listed(information_schema_relations, name); }

bool is_member_setting(std::string_view lowered_name) { return listed(plain_role_settings, lowered_name); }

} // namespace velmora
