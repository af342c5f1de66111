#!/usr/bin/env python3
"""Makes and checks the lists of PostgreSQL catalogue relations and settings that members may
read (src/db/members/postgres_catalogue_lists.cpp), against a stock PostgreSQL 15 server.

The file holds two kinds of block, each between "// BEGIN <block>" and "// END <block>":

  - vetted by hand, under the rule written at the top of the file: the relations of pg_catalog
    and information_schema that a member may read. This script checks that every one of them
    exists on the server (a name that no longer exists is a list to look at again) and prints
    the catalogue relations left off the list, for review whenever the server changes.
  - generated here: every relation of information_schema (an unqualified name is that schema's
    when a session's search_path names it), and the settings a plain role sees in pg_settings:
    a role without pg_read_all_settings is shown no setting the server keeps for superusers
    (GUC_SUPERUSER_ONLY: primary_conninfo, data_directory, hba_file, ...).

The plain role is made inside a transaction that is rolled back, so the server keeps nothing.

    python3 scripts/postgres-catalogue-lists.py            # writes the generated blocks
    python3 scripts/postgres-catalogue-lists.py --check    # fails when the file is not current

It reaches the server through psql and the usual libpq variables (PGHOST, PGPORT, PGUSER,
PGDATABASE) as a superuser, for example the test server of scripts/servers/start.sh:
PGHOST=127.0.0.1 PGPORT=$VELMORA_TEST_PG_PORT PGUSER=postgres.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTS = os.path.join(ROOT, 'src', 'db', 'members', 'postgres_catalogue_lists.cpp')
CATALOGUE_SCHEMAS = ('pg_catalog', 'information_schema')


def query(sql):
    out = subprocess.run(['psql', '-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-c', sql],
                         check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def plain_role_settings():
    # One psql call is one session: the role lives only inside the rolled-back transaction.
    sql = ('BEGIN; CREATE ROLE velmora_catalogue_probe NOLOGIN; SET LOCAL ROLE velmora_catalogue_probe; '
           'SELECT lower(name) FROM pg_settings ORDER BY 1; ROLLBACK;')
    return query(sql)


def relations(schema):
    return query("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                 f"WHERE n.nspname = '{schema}' AND c.relkind IN ('r', 'v', 'm', 'p', 'f') ORDER BY 1")


def block(text, name):
    match = re.search(rf'// BEGIN {name}\n(.*?)// END {name}', text, re.S)
    if not match:
        sys.exit(f'{LISTS}: no block "{name}"')
    return match


def names_in(text, name):
    return re.findall(r'"([^"]+)"', block(text, name).group(1))


def written(names):
    lines, line = [], '   '
    for name in names:
        item = f' "{name}",'
        if len(line) + len(item) > 110:
            lines.append(line)
            line = '   '
        line += item
    lines.append(line)
    return '\n'.join(lines) + '\n'


def main():
    check = '--check' in sys.argv[1:]
    with open(LISTS, encoding='utf-8') as f:
        text = f.read()

    problems = []
    for schema in CATALOGUE_SCHEMAS:
        present = set(relations(schema))
        vetted = names_in(text, f'vetted {schema}')
        problems += [f'{schema}.{name} is listed but the server has no such relation'
                     for name in vetted if name not in present]
        left_off = sorted(present - set(vetted))
        print(f'{schema}: {len(vetted)} listed; left off: {" ".join(left_off)}')

    generated = {
        'generated information_schema relations': relations('information_schema'),
        'generated settings': plain_role_settings(),
    }
    current = text
    for name, names in generated.items():
        match = block(current, name)
        current = current[:match.start(1)] + written(names) + current[match.end(1):]
    if current != text:
        if check:
            problems.append('the generated blocks differ from this server: run the script without --check')
        else:
            with open(LISTS, 'w', encoding='utf-8') as f:
                f.write(current)
            print(f'wrote {LISTS}')

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
