#!/usr/bin/env python3
"""Writes the lists of PostgreSQL routines a member's read may call, read from a stock PostgreSQL
15 server's catalogue with every contrib extension the Debian package postgresql-15 ships:

  - src/db/sql/postgres_vetted_names.cpp: the names (built-in functions, operators and table
    sample methods, and the names of the vetted extensions' functions, operators and sample
    methods), the first, cheap refusal on the parse tree;
  - src/db/sql/postgres_vetted_routines.cpp: the vetted routines by signature, the built-ins of
    pg_catalog and the extensions' functions and operators by extension name, which decide on
    what the server itself resolved for a statement;
  - src/db/sql/postgres_built_in_names.cpp: the name of every function of pg_catalog, vetted or
    not (a call by any other name cannot reach a built-in, so the catalogue decides it), and the
    server's pseudo-types (which no owner can make), for the catalogue question.

    python3 scripts/db/postgres-vetted-functions.py

It makes a throw-away cluster (initdb, a server on a socket only, no TCP) in a scratch folder,
reads pg_proc and pg_operator of the schema pg_catalog in the database postgres, creates every
available extension in a scratch database and reads their routines there, stops the server and
removes the folder. Under root, initdb refuses to run, so the cluster then belongs to the system
user "postgres".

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

By signature, the same rule decides each built-in overload (pg_catalog, OID below 16384, no
extension), with two additions the name lists keep apart: the setting reader's forms (the check
on the tree holds their argument to a setting members may SHOW) and the two sample handlers
(system(internal), bernoulli(internal)), which a TABLESAMPLE resolves to. An operator is vetted
when the function it runs is.

The contrib extensions, under the same rule: a routine is in when it is pure, that is it runs no
SQL given as text, touches no file the caller names, no network, no other session, no lock, no
setting, no large object and no sequence's state. Each extension is decided as a whole first
(EXTENSIONS below, with why), then each of its functions: immutable or stable, or volatile only
where the extension's entry names it as one that only computes; no value of a plumbing type;
no name of EXCLUDED; not among EXTENSION_EXCLUDED; written in C or internal, or in SQL whose body
is fixed when it is created (BEGIN ATOMIC) or names every routine with its schema (reviewed,
QUALIFIED_SQL_BODIES): an SQL body kept as text is parsed at each call under the caller's
search path, so an unqualified name in it may reach the owner's function of that name. An
aggregate is in when it is and its support functions are built-ins or C functions of its own
extension; an operator when the function it runs is in and its estimators are built-ins or C
functions of its own extension; a sample handler (TABLESAMPLE system_rows) when its extension
is in, since it only chooses rows of the table being read. An extension installed on another
server is found there by its name and these signatures; its schema and OIDs differ per database.

Review the resulting lists by eye before committing them.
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
ROUTINES_OUTPUT = os.path.join(ROOT, 'src', 'db', 'sql', 'postgres_vetted_routines.cpp')
BUILT_IN_NAMES_OUTPUT = os.path.join(ROOT, 'src', 'db', 'sql', 'postgres_built_in_names.cpp')

# Volatile functions that only compute a value or only wait.
COMPUTING_VOLATILE = {
    'random', 'clock_timestamp', 'gen_random_uuid', 'timeofday', 'pg_sleep', 'pg_sleep_for', 'pg_sleep_until',
}

# Volatile functions that only measure how much disk a relation or a database takes.
MEASURING_VOLATILE = {
    'pg_relation_size', 'pg_total_relation_size', 'pg_table_size', 'pg_indexes_size', 'pg_database_size',
    # and the one that reads how a partitioned relation is divided (names and structure, what
    # psql's \dP shows), volatile since the tree changes under DDL
    'pg_partition_tree',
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


# Every contrib extension of Debian's postgresql-15, decided as a whole: 'in' lets its routines be
# decided one by one under the rule, 'out' keeps all of them out. An extension the server offers
# that is not here stops the script: decide it first.
EXTENSIONS = {
    'adminpack': ('out', 'writes, renames and removes the server\'s files, lists its log folder'),
    'amcheck': ('out', 'reads the pages of relations named by a value, under locks'),
    'autoinc': ('out', 'a trigger that takes sequences\' next values'),
    'bloom': ('out', 'an index access method: plumbing only'),
    'btree_gin': ('in', 'index support and operators on plain types, pure'),
    'btree_gist': ('in', 'index support and distance operators on plain types, pure'),
    'citext': ('in', 'a case-insensitive text type: comparisons, LIKE and regular expressions, pure; its SQL '
                     'functions name every routine with pg_catalog'),
    'cube': ('in', 'a type of n-dimensional boxes, pure'),
    'dblink': ('out', 'connects to servers and runs SQL given as text'),
    'dict_int': ('in', 'a text search template: plumbing only, nothing a statement calls'),
    'dict_xsyn': ('in', 'a text search template: plumbing only, nothing a statement calls'),
    'earthdistance': ('in', 'geo_distance and <@> on points are pure C; the cube-based functions are SQL kept '
                            'as text that names earth(), cube_distance()... unqualified, so a call resolves them '
                            'by the caller\'s search path: those stay out by the SQL rule'),
    'file_fdw': ('out', 'reads the server\'s files and runs programs'),
    'fuzzystrmatch': ('in', 'string distances and phonetic codes, pure'),
    'hstore': ('in', 'a key/value type, pure; populate_record and #= stay out (EXTENSION_EXCLUDED)'),
    'insert_username': ('out', 'a trigger'),
    'intagg': ('in', 'an integer array aggregate (the built-in array_agg\'s code) and its enumerator, pure'),
    'intarray': ('in', 'integer array operators and functions, pure'),
    'isn': ('in', 'product number types, pure; isn_weak reads or changes a setting: out (EXTENSION_EXCLUDED)'),
    'lo': ('out', 'large objects and a trigger that unlinks them'),
    'ltree': ('in', 'a label path type, pure'),
    'moddatetime': ('out', 'a trigger'),
    'old_snapshot': ('out', 'reads the server\'s snapshot time map'),
    'pageinspect': ('out', 'reads raw pages of relations named by a value'),
    'pg_buffercache': ('out', 'reads the server\'s shared buffers'),
    'pg_freespacemap': ('out', 'reads the storage maps of relations named by a value'),
    'pg_prewarm': ('out', 'loads relations into memory and starts background workers'),
    'pg_stat_statements': ('out', 'other sessions\' statements and their reset'),
    'pg_surgery': ('out', 'writes tuples by hand'),
    'pg_trgm': ('in', 'trigram similarity, pure; its operators take their threshold from the session\'s own '
                      'setting the way to_char takes DateStyle; set_limit and show_limit change and read that '
                      'setting: out (EXTENSION_EXCLUDED)'),
    'pg_visibility': ('out', 'reads and truncates the visibility maps of relations named by a value'),
    'pg_walinspect': ('out', 'reads the write-ahead log'),
    'pgcrypto': ('in', 'digests, HMACs, password hashes, ciphers and random bytes: computation only, no key is '
                       'kept by the server; the volatile ones draw random numbers'),
    'pgrowlocks': ('out', 'shows other sessions\' row locks of a relation named by a value'),
    'pgstattuple': ('out', 'reads the pages of relations named by a value'),
    'plpgsql': ('out', 'a language\'s handlers: runs code'),
    'postgres_fdw': ('out', 'connects to other servers'),
    'refint': ('out', 'triggers that run SQL built from their arguments'),
    'seg': ('in', 'a type of line segments, pure'),
    'sslinfo': ('out', 'tells about the connection\'s TLS credentials, the owner\'s client certificate among them, '
                       'which are the owner\'s, not the database\'s data'),
    'tablefunc': ('in', 'normal_rand only computes; crosstab runs SQL given as text and connectby reads a '
                        'relation named by a value: out (EXTENSION_EXCLUDED)'),
    'tcn': ('out', 'a trigger that notifies other sessions'),
    'tsm_system_rows': ('in', 'a sample method: it only chooses rows of the table being read'),
    'tsm_system_time': ('in', 'a sample method: it only chooses rows of the table being read, for at most the '
                              'time it is given, within the read\'s own time limit'),
    'unaccent': ('in', 'reads its rules file (tsearch_data/unaccent.rules) at its first call in a session, as '
                       'the built-in text search functions read their dictionaries\' files: a file fixed by the '
                       'installation and the owner\'s dictionary definitions, never one the caller names, and '
                       'only to compute; so it is pure by the rule'),
    'uuid-ossp': ('in', 'UUIDs, computed; uuid_generate_v1 carries the server\'s hardware address: out '
                        '(EXTENSION_EXCLUDED)'),
    'xml2': ('out', 'its XSLT and XML parsing reach files and URLs through the document\'s own references, '
                    'and xpath_table runs SQL given as text'),
}

# Volatile functions of an extension that is in which only compute a value (random ones).
EXTENSION_COMPUTING_VOLATILE = {
    'pgcrypto': {'gen_random_bytes', 'gen_random_uuid', 'gen_salt', 'pgp_sym_encrypt', 'pgp_sym_encrypt_bytea',
                 'pgp_pub_encrypt', 'pgp_pub_encrypt_bytea'},
    'tablefunc': {'normal_rand'},
    'uuid-ossp': {'uuid_generate_v1mc', 'uuid_generate_v4'},
}

# Functions of an extension that is in kept out by name: (extension, name, why).
EXTENSION_EXCLUDED = [
    ('hstore', 'populate_record', 'fills a row type\'s columns from text through their types\' input and domain '
                                  'checks, which may be the owner\'s functions'),
    ('isn', 'isn_weak', 'reads or changes the setting isn.weak'),
    ('pg_trgm', 'set_limit', 'changes the setting pg_trgm.similarity_threshold'),
    ('pg_trgm', 'show_limit', 'reads the setting pg_trgm.similarity_threshold'),
    ('tablefunc', 'crosstab', 'runs SQL given as text'),
    ('tablefunc', 'crosstab2', 'runs SQL given as text'),
    ('tablefunc', 'crosstab3', 'runs SQL given as text'),
    ('tablefunc', 'crosstab4', 'runs SQL given as text'),
    ('tablefunc', 'connectby', 'reads a relation named by a value'),
    ('uuid-ossp', 'uuid_generate_v1', 'carries the server\'s hardware (MAC) address'),
]

# Extensions whose SQL functions, kept as text, were read and name every routine they call with
# pg_catalog (their operators on pg_catalog's types resolve in pg_catalog, which a member's
# session searches first). Read them again when the server's version changes.
QUALIFIED_SQL_BODIES = {'citext'}

# The function languages whose code is the server's own or the extension's compiled code.
COMPILED_LANGUAGES = {'c', 'internal'}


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
# The server's pseudo-types: what no owner can make, so their OIDs are the server's own.
PSEUDO_TYPES = r"""
SELECT t.typname FROM pg_catalog.pg_type t
WHERE t.typtype = 'p' AND t.typnamespace = 'pg_catalog'::regnamespace
"""

# The extension a routine belongs to, '' for none.
EXTENSION_OF = r"""
coalesce((SELECT e.extname FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_extension e ON e.oid = d.refobjid
          WHERE d.classid = '{catalogue}'::regclass AND d.objid = {oid} AND d.deptype = 'e'
            AND d.refclassid = 'pg_catalog.pg_extension'::regclass), '')
"""
# A built-in: pg_catalog, an OID initdb gave, no extension.
BUILT_IN = "({namespace} = 'pg_catalog'::regnamespace AND {oid} < 16384 AND {extension} = '')"

# In the scratch database with every extension: one row per built-in or extension function: oid,
# extension, name, signature (typnames of proargtypes), volatility, kind, language, whether its SQL
# body is fixed (BEGIN ATOMIC), its settings, result typname, argument typnames, and what it runs
# (language, library and symbol, or the digest of its body: the stock routine the script made). One row per
# aggregate of them: its oid and its support functions' oids (0 for none). One row per operator:
# extension, name, signature, the oids of its function and its estimators.
ROUTINES = r"""
SELECT * FROM (
  SELECT p.oid, {extension} AS extension, p.proname,
         p.proname || '(' || coalesce((SELECT string_agg(t.typname, ',' ORDER BY a.n)
             FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY a(oid, n) JOIN pg_catalog.pg_type t ON t.oid = a.oid), '') || ')',
         p.provolatile, p.prokind, l.lanname, p.prosqlbody IS NOT NULL, coalesce(array_to_string(p.proconfig, ' '), ''),
         (SELECT t.typname FROM pg_catalog.pg_type t WHERE t.oid = p.prorettype),
         coalesce((SELECT string_agg(t.typname, ',' ORDER BY a.n)
             FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY a(oid, n) JOIN pg_catalog.pg_type t ON t.oid = a.oid), ''),
         p.pronamespace, p.oid AS routine,
         l.lanname || ':' || coalesce(p.probin, '') || ':'
             || CASE WHEN p.prolang IN (12, 13) THEN p.prosrc ELSE md5(p.prosrc) END
             || CASE WHEN p.prosqlbody IS NULL AND p.proconfig IS NULL AND NOT p.prosecdef THEN '' ELSE ':+' END
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_language l ON l.oid = p.prolang) r
WHERE extension <> '' OR {built_in}
""".format(extension=EXTENSION_OF.format(catalogue='pg_catalog.pg_proc', oid='p.oid'),
           built_in=BUILT_IN.format(namespace='pronamespace', oid='routine', extension='extension'))
AGGREGATES = r"""
SELECT a.aggfnoid::oid, a.aggtransfn::oid, a.aggfinalfn::oid, a.aggcombinefn::oid, a.aggserialfn::oid,
       a.aggdeserialfn::oid, a.aggmtransfn::oid, a.aggminvtransfn::oid, a.aggmfinalfn::oid
FROM pg_catalog.pg_aggregate a
"""
ROUTINE_OPERATORS = r"""
SELECT * FROM (
  SELECT {extension} AS extension, o.oprname,
         o.oprname || '(' || coalesce((SELECT t.typname FROM pg_catalog.pg_type t WHERE t.oid = o.oprleft), 'NONE') || ','
             || coalesce((SELECT t.typname FROM pg_catalog.pg_type t WHERE t.oid = o.oprright), 'NONE') || ')',
         o.oprcode::oid, o.oprrest::oid, o.oprjoin::oid, o.oprnamespace, o.oid AS routine
  FROM pg_catalog.pg_operator o) r
WHERE extension <> '' OR {built_in}
""".format(extension=EXTENSION_OF.format(catalogue='pg_catalog.pg_operator', oid='o.oid'),
           built_in=BUILT_IN.format(namespace='oprnamespace', oid='routine', extension='extension'))
AVAILABLE_EXTENSIONS = "SELECT name FROM pg_catalog.pg_available_extensions ORDER BY name"
SCRATCH_DATABASE = 'vetting'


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
            def query(text, database='postgres'):
                out = run([os.path.join(bin_dir, 'psql'), '-X', '-A', '-t', '-F', '\t', '-h', scratch, '-U', 'postgres',
                           '-d', database, '-v', 'ON_ERROR_STOP=1', '-c', text], capture_output=True, text=True)
                return [line.split('\t') for line in out.stdout.splitlines() if line]
            catalogue = {'functions': query(FUNCTIONS), 'operators': query(OPERATORS),
                         'pseudo_types': [name for name, in query(PSEUDO_TYPES)]}
            extensions = [name for name, in query(AVAILABLE_EXTENSIONS)]
            undecided = sorted(set(extensions) - set(EXTENSIONS))
            if undecided:
                sys.exit('decide these extensions in EXTENSIONS first: ' + ', '.join(undecided))
            query(f'CREATE DATABASE {SCRATCH_DATABASE}')
            for name in extensions:
                query(f'CREATE EXTENSION IF NOT EXISTS "{name}" CASCADE', SCRATCH_DATABASE)
            catalogue['extensions'] = extensions
            catalogue['routines'] = query(ROUTINES, SCRATCH_DATABASE)
            catalogue['aggregates'] = query(AGGREGATES, SCRATCH_DATABASE)
            catalogue['routine_operators'] = query(ROUTINE_OPERATORS, SCRATCH_DATABASE)
            return catalogue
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



def extension_exclusion(extension, name):
    for excluded_extension, excluded_name, why in EXTENSION_EXCLUDED:
        if (extension, name) == (excluded_extension, excluded_name):
            return why
    return None


def is_sample_handler(result_type, argument_types):
    return result_type == 'tsm_handler' and argument_types == ['internal']


def built_in_routine_is_in(row):
    _, _, name, _, volatility, _, _, _, _, result_type, arguments, *_ = row
    argument_types = arguments.split(',') if arguments else []
    return (overload_is_in(name, volatility, result_type, argument_types)
            or is_setting_reader_form(name, volatility, result_type, argument_types)
            or is_sample_handler(result_type, argument_types))


def sql_body_is_fixed(language, atomic_body, settings, extension):
    if language in COMPILED_LANGUAGES:
        return True
    if language != 'sql':
        return False
    return atomic_body == 't' or 'search_path=' in settings or extension in QUALIFIED_SQL_BODIES


def extension_routine_is_in(row):
    _, extension, name, _, volatility, _, language, atomic_body, settings, result_type, arguments, *_ = row
    argument_types = arguments.split(',') if arguments else []
    if EXTENSIONS[extension][0] != 'in' or extension_exclusion(extension, name) or exclusion(name):
        return False
    if not sql_body_is_fixed(language, atomic_body, settings, extension):
        return False
    if is_sample_handler(result_type, argument_types):
        return True
    if volatility not in ('i', 's') and name not in EXTENSION_COMPUTING_VOLATILE.get(extension, set()):
        return False
    return not ({result_type} | set(argument_types)) & PLUMBING_TYPES


def decide_routines(catalogue):
    """The vetted built-in and extension routines by signature, and the names of the vetted
    extensions' functions, operators and sample methods."""
    rows = {row[0]: row for row in catalogue['routines']}
    verdicts = {oid: (built_in_routine_is_in(row) if row[1] == '' else extension_routine_is_in(row))
                for oid, row in rows.items()}

    def helper_is_sound(helper, extension):
        # A support function or estimator: none, a built-in, or compiled code of the same extension.
        row = rows.get(helper)
        if helper == '0':
            return True
        if row is None:
            return False
        return row[1] == '' or (row[1] == extension and row[6] in COMPILED_LANGUAGES)

    for aggregate, *helpers in catalogue['aggregates']:
        if aggregate in verdicts and rows[aggregate][1]:
            verdicts[aggregate] = verdicts[aggregate] and all(helper_is_sound(h, rows[aggregate][1]) for h in helpers)

    # Every function of an extension that is in, vetted or not (its types' plumbing runs too), as
    # the script made it: what a database's copy must still run to count as the extension's.
    stock = sorted((row[1], row[3], row[13]) for row in rows.values() if row[1] and EXTENSIONS[row[1]][0] == 'in')

    functions, extension_functions, function_names, sample_methods = [], [], set(), set()
    for oid, row in rows.items():
        if not verdicts[oid]:
            continue
        extension, name, signature = row[1], row[2], row[3]
        if not extension:
            functions.append(signature)
            continue
        extension_functions.append((extension, signature))
        if is_sample_handler(row[9], row[10].split(',')):
            sample_methods.add(name)
        else:
            function_names.add(name)

    operators, extension_operators, operator_names = [], [], set()
    for extension, name, signature, code, restrict, join, _, _ in catalogue['routine_operators']:
        owner = extension or (rows[code][1] if code in rows else '')
        if not (verdicts.get(code, False) and helper_is_sound(restrict, owner) and helper_is_sound(join, owner)):
            continue
        if extension:
            extension_operators.append((extension, signature))
            operator_names.add(name)
        else:
            operators.append(signature)
    return {
        'functions': sorted(functions), 'operators': sorted(operators),
        'extension_functions': sorted(extension_functions), 'extension_operators': sorted(extension_operators),
        'extension_function_names': sorted(function_names), 'extension_operator_names': sorted(operator_names),
        'extension_sample_methods': sorted(sample_methods), 'extensions': sorted(catalogue['extensions']),
        'stock': stock,
    }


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
    rule = __doc__.split('The rule, one function (overload) at a time:', 1)[1].split('By signature, the same rule', 1)[0]
    lines = ['// The rule, one function (overload) at a time:']
    lines += [('// ' + line).rstrip() for line in textwrap.dedent(rule.strip('\n')).splitlines()]
    lines += ['// Names excluded by pattern (scripts/db/postgres-vetted-functions.py):']
    lines += [f'//   {pattern}  ({why})' for pattern, why in EXCLUDED]
    lines += ['// Single overloads excluded:']
    lines += [f'//   {name}({arguments})  ({why})' for name, arguments, why in EXCLUDED_OVERLOADS]
    return '\n'.join(l.rstrip() for l in lines)


def write(names, counted, operator_names, sample_methods, setting_readers, routines):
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

// The names of the vetted extensions' functions, operators and sample methods, whatever their
// schema: the server's answer for the statement decides which routine such a name reached.
constexpr auto vetted_extension_functions = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['extension_function_names'])}
}});

constexpr auto vetted_extension_operators = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['extension_operator_names'])}
}});

constexpr auto vetted_extension_sample_methods = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['extension_sample_methods'])}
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

bool is_vetted_postgres_extension_function(std::string_view name) {{ return holds(vetted_extension_functions, name); }}

bool is_vetted_postgres_extension_operator(std::string_view name) {{ return holds(vetted_extension_operators, name); }}

bool is_vetted_postgres_extension_sample_method(std::string_view name)
{{
    return holds(vetted_extension_sample_methods, name);
}}

std::span<std::string_view const> vetted_postgres_functions() {{ return vetted_functions; }}

std::span<VettedFunctionForm const> vetted_postgres_function_forms() {{ return vetted_function_forms; }}

std::span<VettedFunctionForm const> vetted_postgres_setting_readers() {{ return vetted_setting_readers; }}

std::span<std::string_view const> vetted_postgres_operators() {{ return vetted_operators; }}

}} // namespace velmora
"""
    with open(OUTPUT, 'w', encoding='utf-8') as out:
        out.write(text)


def extension_verdicts_comment():
    lines = ['// The contrib extensions, each decided as a whole, then routine by routine:']
    for name, (verdict, why) in sorted(EXTENSIONS.items()):
        lines += textwrap.wrap(f'{name}: {verdict}, {why}.', width=100, initial_indent='//   ',
                               subsequent_indent='//       ')
    lines += ['// Extension routines kept out by name:']
    lines += [f'//   {extension} {name}  ({why})' for extension, name, why in EXTENSION_EXCLUDED]
    return '\n'.join(lines)


def routines_rule_comment():
    rule = __doc__.split('By signature, the same rule', 1)[1].split('Review the resulting', 1)[0]
    lines = [('// ' + line).rstrip() for line in ('By signature, the same rule' + rule).strip('\n').splitlines()]
    return '\n'.join(lines)


def stock_triple(extension, signature, identity):
    return '{ ' + cpp_string(extension) + ', ' + cpp_string(signature) + ', ' + cpp_string(identity) + ' }'


def pair(extension, signature):
    return '{ ' + cpp_string(extension) + ', ' + cpp_string(signature) + ' }'


def write_routines(routines):
    text = f"""// Generated by scripts/db/postgres-vetted-functions.py from a stock PostgreSQL 15 server's catalogue
// (pg_catalog, and every contrib extension of Debian's postgresql-15 created in a scratch
// database); do not edit by hand, run the script again and review the difference. The rule for
// the built-ins is written in postgres_vetted_names.cpp.
//
{routines_rule_comment()}
//
{extension_verdicts_comment()}

#include "db/sql/postgres_vetted_routines.h"

#include <algorithm>
#include <array>

namespace velmora {{
namespace {{

constexpr auto built_in_functions = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['functions'])}
}});

constexpr auto built_in_operators = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['operators'])}
}});

constexpr auto extension_functions = std::to_array<VettedExtensionRoutine>({{
{wrapped(pair(e, n) for e, n in routines['extension_functions'])}
}});

constexpr auto extension_operators = std::to_array<VettedExtensionRoutine>({{
{wrapped(pair(e, n) for e, n in routines['extension_operators'])}
}});

constexpr auto read_extensions = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in routines['extensions'])}
}});

// What each function of a vetted extension runs as its script made it: language, library and
// symbol, or the digest of its body (postgres_catalogue_closure.h, `identity`).
constexpr auto stock_extension_functions = std::to_array<StockExtensionFunction>({{
{chr(10).join('    ' + stock_triple(e, n, i) + ',' for e, n, i in routines['stock'])}
}});

bool before(VettedExtensionRoutine const& left, VettedExtensionRoutine const& right)
{{
    return std::pair(left.extension, left.signature) < std::pair(right.extension, right.signature);
}}

}} // namespace

bool is_vetted_postgres_routine(PostgresRoutineKind kind, std::string_view extension, std::string_view signature)
{{
    bool function = kind == PostgresRoutineKind::function;
    if (extension.empty()) {{
        auto const& list = function ? std::span<std::string_view const>(built_in_functions) : built_in_operators;
        return std::binary_search(list.begin(), list.end(), signature);
    }}
    auto const& list = function ? std::span<VettedExtensionRoutine const>(extension_functions) : extension_operators;
    return std::binary_search(list.begin(), list.end(), VettedExtensionRoutine {{ extension, signature }}, before);
}}

std::span<std::string_view const> vetted_postgres_built_in_functions() {{ return built_in_functions; }}

std::span<std::string_view const> vetted_postgres_built_in_operators() {{ return built_in_operators; }}

std::span<VettedExtensionRoutine const> vetted_postgres_extension_functions() {{ return extension_functions; }}

std::span<VettedExtensionRoutine const> vetted_postgres_extension_operators() {{ return extension_operators; }}

std::span<std::string_view const> vetted_postgres_read_extensions() {{ return read_extensions; }}

std::optional<std::string_view> stock_postgres_extension_function(std::string_view extension, std::string_view signature)
{{
    auto found = std::lower_bound(stock_extension_functions.begin(), stock_extension_functions.end(),
        std::pair(extension, signature), [](StockExtensionFunction const& entry, auto const& key) {{
            return std::pair(entry.extension, entry.signature) < key;
        }});
    if (found == stock_extension_functions.end() || found->extension != extension || found->signature != signature)
        return std::nullopt;
    return found->identity;
}}

std::span<StockExtensionFunction const> stock_postgres_extension_functions() {{ return stock_extension_functions; }}

}} // namespace velmora
"""
    with open(ROUTINES_OUTPUT, 'w', encoding='utf-8') as out:
        out.write(text)


def write_built_in_names(functions, pseudo_types):
    names = sorted({name for _, name, *_ in functions})
    text = f"""// Generated by scripts/db/postgres-vetted-functions.py from a stock PostgreSQL 15 server's catalogue
// (schema pg_catalog); do not edit by hand, run the script again and review the difference.

#include "db/sql/postgres_built_in_names.h"

#include <algorithm>
#include <array>

namespace velmora {{
namespace {{

// The name of every function of pg_catalog, vetted or not.
constexpr auto function_names = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in names)}
}});

// The server's pseudo-types (typtype 'p').
constexpr auto pseudo_types = std::to_array<std::string_view>({{
{wrapped(cpp_string(n) for n in sorted(pseudo_types))}
}});

}} // namespace

bool is_postgres_built_in_function_name(std::string_view name)
{{
    return std::binary_search(function_names.begin(), function_names.end(), name);
}}

std::span<std::string_view const> postgres_built_in_function_names() {{ return function_names; }}

std::span<std::string_view const> postgres_pseudo_types() {{ return pseudo_types; }}

}} // namespace velmora
"""
    with open(BUILT_IN_NAMES_OUTPUT, 'w', encoding='utf-8') as out:
        out.write(text)
    return names


def main():
    catalogue = read_catalogue()
    names, counted, operator_names, sample_methods, setting_readers = decide(catalogue['functions'],
                                                                             catalogue['operators'])
    routines = decide_routines(catalogue)
    write(names, counted, operator_names, sample_methods, setting_readers, routines)
    write_routines(routines)
    built_in_names = write_built_in_names(catalogue['functions'], catalogue['pseudo_types'])
    print(f'{len(names)} functions, {len(counted)} argument-count forms, {len(operator_names)} operators, '
          f'{len(sample_methods)} sample methods, {len(setting_readers)} setting reader forms '
          f'-> {os.path.relpath(OUTPUT, ROOT)}')
    print(f"{len(routines['functions'])} built-in functions and {len(routines['operators'])} operators, "
          f"{len(routines['extension_functions'])} extension functions and {len(routines['extension_operators'])} "
          f"operators by signature -> {os.path.relpath(ROUTINES_OUTPUT, ROOT)}")
    print(f"{len(built_in_names)} built-in function names and {len(catalogue['pseudo_types'])} pseudo-types "
          f"-> {os.path.relpath(BUILT_IN_NAMES_OUTPUT, ROOT)}")


if __name__ == '__main__':
    main()
