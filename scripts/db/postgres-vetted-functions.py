#!/usr/bin/env python3
"""Writes src/db/sql/postgres_vetted_names.cpp: the PostgreSQL built-in functions, operators and
table sample methods a member's read may call, read from a stock PostgreSQL 15 server's catalogue.

    python3 scripts/db/postgres-vetted-functions.py

It makes a throw-away cluster (initdb, a server on a socket only, no TCP) in a scratch folder,
reads pg_proc and pg_operator of the schema pg_catalog, stops the server and removes the folder.
Under root, initdb refuses to run, so the cluster then belongs to the system user "postgres".

The rule, one function (overload) at a time:

  - in: an immutable or stable function of pg_catalog (plain, aggregate or window), and the few
    volatile ones that only compute or only wait: random, clock_timestamp, gen_random_uuid,
    timeofday, and pg_sleep / pg_sleep_for / pg_sleep_until (a member's read runs under its own
    time limit, so a wait costs nothing the limit does not already allow); and the volatile ones
    that only measure: pg_relation_size, pg_total_relation_size, pg_table_size, pg_indexes_size
    and pg_database_size answer how many bytes a relation or a database takes on disk (volatile
    since the size changes under any write), never what it holds, and any login may call them;
  - out: whatever takes or gives a value of a type SQL cannot write (internal, trigger, handlers:
    these are the server's own plumbing), and every function whose name matches one of
    EXCLUDED below: those that run SQL given as text or read a relation named by a value, or
    touch files, large objects, locks, WAL, slots, replication, statistics, settings, signals,
    other sessions, snapshots or transaction ids, sequences' state, or the server's set-up.

A name is vetted when all its overloads are in. When some are out, the name is vetted only for
the argument counts that no overload which is out shares (when no overload of the name has
defaults or VARIADIC, so that the count in the tree tells them apart): ts_rewrite(query,
target, substitute) is in, ts_rewrite(query, select) is out.

A setting reader (current_setting, whose name the settings pattern keeps out of the lists
above) is vetted in a list of its own, for the argument counts of its overloads that would be in
but for that pattern and take the setting's name as text first: the check lets such a call
through only when that first argument is a string constant, and a member's read only when the
member may SHOW the setting it names, so it reads no more than SHOW does.

An operator name is vetted when every pg_catalog operator of that name runs a function that the
rule lets in. A table sample method is vetted when it is a pg_catalog sample handler (system,
bernoulli): they only choose rows of the table being read.

Review the resulting list by eye before committing it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(ROOT, 'src', 'db', 'sql', 'postgres_vetted_names.cpp')

# Volatile functions that only compute a value or only wait.
COMPUTING_VOLATILE = {
    'random', 'clock_timestamp', 'gen_random_uuid', 'timeofday', 'pg_sleep', 'pg_sleep_for', 'pg_sleep_until',
}

# Volatile functions that only measure how much disk a relation or a database takes.
MEASURING_VOLATILE = {
    'pg_relation_size', 'pg_total_relation_size', 'pg_table_size', 'pg_indexes_size', 'pg_database_size',
}

# Functions that read the one setting their first argument names.
SETTING_READERS = {'current_setting'}

# Types whose values SQL cannot write: functions that take or give them are the server's own
# plumbing (type support, planner estimates, triggers, access methods, languages).
PLUMBING_TYPES = {
    'internal', 'trigger', 'event_trigger', 'language_handler', 'fdw_handler', 'index_am_handler',
    'table_am_handler', 'tsm_handler',
}

# Name patterns (regular expressions searched in the function's name) that keep a function out
# whatever its volatility, each with why.
EXCLUDED = [
    # Runs SQL given as text, or reads a relation named by a value.
    (r'^(query|table|schema|database|cursor)_to_xml', 'runs a query or reads a relation named by a value'),
    (r'^ts_stat$', 'runs a query given as text'),
    # The host's files and the server's installation.
    (r'file', 'reads, lists or names the server\'s files'),
    (r'^pg_ls_', 'lists the server\'s folders'),
    (r'tablespace', 'reads tablespace folders'),
    (r'^pg_available_extension|^pg_extension_', 'reads the installation\'s control files'),
    (r'^pg_config$', 'shows the server\'s build and paths'),
    # Large objects.
    (r'^lo_|^lo(read|write)$', 'reads or writes large objects'),
    # Locks and waits on other sessions.
    (r'advisory', 'takes or releases advisory locks'),
    (r'^pg_lock_status$|blocking_pids$|_is_blocked$', 'shows other sessions\' locks'),
    # WAL, backups, recovery, slots, replication.
    (r'wal', 'touches the write-ahead log'),
    (r'^pg_(backup_|create_restore_point|promote|is_in_recovery|last_xact_replay)', 'backup and recovery'),
    (r'^pg_control_', 'reads the control file'),
    (r'slot', 'replication slots'),
    (r'replication', 'replication'),
    (r'^pg_logical_', 'logical decoding'),
    # Statistics (counters of every session, and their resets).
    (r'^pg_stat_', 'statistics'),
    # Settings.
    (r'setting', 'reads or changes settings'),
    (r'^set_config$', 'changes a setting, the role among them'),
    (r'^pg_reload_conf$', 'reloads the configuration'),
    # Signals and other sessions.
    (r'^pg_(cancel|terminate)_backend$', 'signals another session'),
    (r'^pg_log_backend_memory_contexts$', 'signals another session'),
    (r'activity', 'shows other sessions\' statements'),
    (r'^pg_get_backend_memory_contexts$|^pg_get_shmem_allocations$', 'shows the server\'s memory'),
    (r'^pg_prepared_xact$', 'shows other sessions\' prepared transactions'),
    (r'^pg_notify$|^pg_notification_queue_usage$|^pg_listening_channels$', 'notifications between sessions'),
    # Snapshots and transaction ids.
    (r'snapshot', 'snapshots'),
    (r'xact', 'transaction ids and commit times'),
    (r'^txid_', 'transaction ids'),
    # Sequences' state.
    (r'^(nextval|currval|setval|lastval)$|^pg_sequence_last_value$', 'sequences\' state'),
    # The server's set-up and maintenance.
    (r'^binary_upgrade_', 'upgrade plumbing'),
    (r'^pg_(nextoid|stop_making_pinned_objects|import_system_collations)$', 'catalogue maintenance'),
    (r'^(brin_|gin_clean)', 'index maintenance'),
]

# Single overloads kept out while others of their name stay in: (name, argument types, why).
EXCLUDED_OVERLOADS = [
    ('ts_rewrite', 'tsquery,text', 'runs the query given as its second argument'),
]


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def as_cluster_owner(command):
    return ['runuser', '-u', 'postgres', '--'] + command if os.getuid() == 0 else command


def server_bin():
    path = '/usr/lib/postgresql/15/bin'
    if not os.access(os.path.join(path, 'initdb'), os.X_OK):
        sys.exit('PostgreSQL 15 (Debian package postgresql-15) is not installed')
    return path


# One row per pg_catalog function: name, volatility, whether it has defaults or VARIADIC,
# argument count, and its argument and result types. One per pg_catalog operator: its name and
# its function's oid.
FUNCTIONS = r"""
SELECT p.oid, p.proname, p.provolatile, (p.pronargdefaults > 0 OR p.provariadic <> 0), p.pronargs,
       p.prorettype::regtype::text,
       coalesce((SELECT string_agg(t::regtype::text, ',') FROM unnest(p.proargtypes) t), '')
FROM pg_catalog.pg_proc p
WHERE p.pronamespace = 'pg_catalog'::regnamespace
"""
OPERATORS = r"""
SELECT o.oprname, o.oprcode::oid FROM pg_catalog.pg_operator o
WHERE o.oprnamespace = 'pg_catalog'::regnamespace
"""


def read_catalogue():
    bin_dir = server_bin()
    scratch = tempfile.mkdtemp(prefix='velmora-pg-vetted-')
    os.chmod(scratch, 0o755)
    if os.getuid() == 0:
        shutil.chown(scratch, 'postgres')
    data = os.path.join(scratch, 'data')
    try:
        run(as_cluster_owner([os.path.join(bin_dir, 'initdb'), '-D', data, '-A', 'trust', '-U', 'postgres',
                              '--no-sync', '-E', 'UTF8', '--locale=C']), stdout=subprocess.DEVNULL)
        run(as_cluster_owner([os.path.join(bin_dir, 'pg_ctl'), '-D', data, '-w', '-l', os.path.join(scratch, 'log'),
                              '-o', f"-c listen_addresses='' -k {scratch} -c fsync=off", 'start']),
            stdout=subprocess.DEVNULL)
        try:
            def query(text):
                out = run([os.path.join(bin_dir, 'psql'), '-X', '-A', '-t', '-F', '\t', '-h', scratch, '-U', 'postgres',
                           '-d', 'postgres', '-v', 'ON_ERROR_STOP=1', '-c', text], capture_output=True, text=True)
                return [line.split('\t') for line in out.stdout.splitlines() if line]
            return query(FUNCTIONS), query(OPERATORS)
        finally:
            run(as_cluster_owner([os.path.join(bin_dir, 'pg_ctl'), '-D', data, '-w', '-m', 'fast', 'stop']),
                stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def exclusion(name):
    for pattern, why in EXCLUDED:
        if re.search(pattern, name):
            return why
    return None


def passes_volatility_and_types(name, volatility, result_type, argument_types):
    if volatility not in ('i', 's') and name not in COMPUTING_VOLATILE | MEASURING_VOLATILE:
        return False
    return not ({result_type} | set(argument_types)) & PLUMBING_TYPES


def overload_is_in(name, volatility, result_type, argument_types):
    if exclusion(name) or any(name == n and ','.join(argument_types) == a for n, a, _ in EXCLUDED_OVERLOADS):
        return False
    return passes_volatility_and_types(name, volatility, result_type, argument_types)


def is_setting_reader_form(name, volatility, result_type, argument_types):
    return (name in SETTING_READERS and argument_types[:1] == ['text']
            and passes_volatility_and_types(name, volatility, result_type, argument_types))


def decide(functions, operators):
    overloads = {}
    by_oid = {}
    sample_methods = set()
    setting_readers = set()
    for oid, name, volatility, flexible, count, result_type, arguments in functions:
        argument_types = arguments.split(',') if arguments else []
        verdict = overload_is_in(name, volatility, result_type, argument_types)
        if is_setting_reader_form(name, volatility, result_type, argument_types) and flexible != 't':
            setting_readers.add((name, int(count)))
        overloads.setdefault(name, []).append((verdict, flexible == 't', int(count)))
        by_oid[oid] = verdict
        if result_type == 'tsm_handler' and argument_types == ['internal']:
            sample_methods.add(name)

    names, counted = [], []
    for name, forms in overloads.items():
        if all(verdict for verdict, _, _ in forms):
            names.append(name)
        elif any(verdict for verdict, _, _ in forms) and not any(flexible for _, flexible, _ in forms):
            in_counts = {count for verdict, _, count in forms if verdict}
            out_counts = {count for verdict, _, count in forms if not verdict}
            counted += [(name, count) for count in sorted(in_counts - out_counts)]

    operator_verdicts = {}
    for name, code in operators:
        operator_verdicts[name] = operator_verdicts.get(name, True) and by_oid.get(code, False)
    operator_names = [name for name, verdict in operator_verdicts.items() if verdict]
    return sorted(names), sorted(counted), sorted(operator_names), sorted(sample_methods), sorted(setting_readers)


def cpp_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def wrapped(items, indent='    ', width=110):
    lines, line = [], indent
    for item in items:
        piece = item + ', '
        if len(line) + len(piece) > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece
    if line.strip():
        lines.append(line.rstrip())
    return '\n'.join(lines)


def rule_comment():
    rule = __doc__.split('The rule, one function (overload) at a time:', 1)[1].split('Review the resulting', 1)[0]
    lines = ['// The rule, one function (overload) at a time:']
    lines += [('// ' + line).rstrip() for line in textwrap.dedent(rule.strip('\n')).splitlines()]
    lines += ['// Names excluded by pattern (scripts/db/postgres-vetted-functions.py):']
    lines += [f'//   {pattern}  ({why})' for pattern, why in EXCLUDED]
    lines += ['// Single overloads excluded:']
    lines += [f'//   {name}({arguments})  ({why})' for name, arguments, why in EXCLUDED_OVERLOADS]
    return '\n'.join(l.rstrip() for l in lines)


def write(names, counted, operator_names, sample_methods, setting_readers):
    version = 'PostgreSQL 15'
    text = f"""// Generated by scripts/db/postgres-vetted-functions.py from a stock {version} server's catalogue
// (schema pg_catalog); do not edit by hand, run the script again and review the difference.
//
{rule_comment()}

#include "db/sql/postgres_vetted_names.h"

#include <algorithm>
#include <array>

namespace velmora {{
namespace {{

constexpr auto vetted_functions = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in names)}
}});

// Names some of whose overloads are out: vetted only for these argument counts.
constexpr auto vetted_function_forms = std::to_array<VettedFunctionForm>({{
{wrapped('{ ' + cpp_string(n) + ', ' + str(c) + ' }' for n, c in counted)}
}});

constexpr auto vetted_operators = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in operator_names)}
}});

constexpr auto vetted_sample_methods = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in sample_methods)}
}});

// Setting readers, vetted for these argument counts when their first argument is a string constant.
constexpr auto vetted_setting_readers = std::to_array<VettedFunctionForm>({{
{wrapped('{ ' + cpp_string(n) + ', ' + str(c) + ' }' for n, c in setting_readers)}
}});

bool is_form(std::span<VettedFunctionForm const> forms, std::string_view name, size_t argument_count)
{{
    return std::any_of(forms.begin(), forms.end(),
        [&](VettedFunctionForm const& form) {{ return form.name == name && form.argument_count == argument_count; }});
}}

template<typename List>
bool holds(List const& list, std::string_view name)
{{
    return std::binary_search(list.begin(), list.end(), name);
}}

}} // namespace

bool is_vetted_postgres_function(std::string_view name, size_t argument_count)
{{
    return holds(vetted_functions, name) || is_form(vetted_function_forms, name, argument_count);
}}

bool is_vetted_postgres_setting_reader(std::string_view name, size_t argument_count)
{{
    return is_form(vetted_setting_readers, name, argument_count);
}}

bool is_vetted_postgres_operator(std::string_view name) {{ return holds(vetted_operators, name); }}

bool is_vetted_postgres_sample_method(std::string_view name) {{ return holds(vetted_sample_methods, name); }}

std::span<std::string_view const> vetted_postgres_functions() {{ return vetted_functions; }}

std::span<VettedFunctionForm const> vetted_postgres_function_forms() {{ return vetted_function_forms; }}

std::span<VettedFunctionForm const> vetted_postgres_setting_readers() {{ return vetted_setting_readers; }}

std::span<std::string_view const> vetted_postgres_operators() {{ return vetted_operators; }}

}} // namespace velmora
"""
    with open(OUTPUT, 'w', encoding='utf-8') as out:
        out.write(text)


def main():
    functions, operators = read_catalogue()
    names, counted, operator_names, sample_methods, setting_readers = decide(functions, operators)
    write(names, counted, operator_names, sample_methods, setting_readers)
    print(f'{len(names)} functions, {len(counted)} argument-count forms, {len(operator_names)} operators, '
          f'{len(sample_methods)} sample methods, {len(setting_readers)} setting reader forms '
          f'-> {os.path.relpath(OUTPUT, ROOT)}')


if __name__ == '__main__':
    main()
