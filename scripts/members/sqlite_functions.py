#!/usr/bin/env python3
"""Writes src/db/members/sqlite_member_functions.cpp: the SQLite functions and built-in tables a
member's read may call, taken from the SQLite library this Python links (Debian's libsqlite3,
the one Velmora links), under the rule below. Run it again after the library changes and review
the difference:

    python3 scripts/members/sqlite_functions.py > src/db/members/sqlite_member_functions.cpp

The rule: a member's read calls only functions that compute on their arguments, the rows of the
file it reads, the clock or chance, and the library's own fixed facts. SQLite marks its own
functions so: "innocuous" (no side effects, nothing leaked beyond its arguments) or
"deterministic" (the answer follows from the arguments), and "direct-only" for those it never
lets a schema call (`load_extension`, `fts3_tokenizer`, which hands out and takes addresses inside
the reading process). A function is listed when SQLite marks it innocuous or deterministic and
not direct-only, except the few below that still act outside the file; the full-text and R-Tree
functions, which SQLite leaves unmarked, are listed by name where they only read the table they
are given. Any function the library has beyond these (and every function a program registers on
its own) is not listed, so a new library's additions wait for a review here.

The built-in tables (eponymous virtual tables) follow the same rule: listed are those that
compute on their arguments or read the file's own pages. `sqlite_stmt` shows the connection's
other statements, `fts3tokenize` runs a tokenizer looked up by name in the process; neither is
listed, nor any module of a newer library.
"""

import sqlite3
import sys

INNOCUOUS = 0x200000
DETERMINISTIC = 0x800
DIRECT_ONLY = 0x80000

# Marked innocuous by SQLite, yet an effect outside the file.
ACTING_ALTHOUGH_MARKED = {
    "sqlite_log": "writes a line into the process's error log",
}

# Unmarked functions of the full-text and R-Tree modules that only read the table given to them
# or compute on their arguments. Left out on purpose: `optimize` (merges a full-text index: a
# write), `fts5` (hands out the module's programming interface), `fts5_source_id`.
TABLE_FUNCTIONS = {
    "match", "matchinfo", "offsets", "snippet", "bm25", "highlight",
    "rtreecheck", "rtreedepth", "rtreenode",
}

# Built-in tables that compute on their arguments (JSON) or read the file's pages (dbstat).
READING_TABLES = {"json_each", "json_tree", "dbstat"}


def listed_functions(rows):
    names = set()
    for name, _builtin, _type, _encoding, _arguments, flags in rows:
        if name in ACTING_ALTHOUGH_MARKED or flags & DIRECT_ONLY:
            continue
        if flags & (INNOCUOUS | DETERMINISTIC) or name in TABLE_FUNCTIONS:
            names.add(name)
    return sorted(names)


def main():
    database = sqlite3.connect(":memory:")
    functions = database.execute("PRAGMA function_list").fetchall()
    modules = {row[0] for row in database.execute("PRAGMA module_list")}
    known = {row[0] for row in functions}
    missing = sorted((TABLE_FUNCTIONS | set(ACTING_ALTHOUGH_MARKED)) - known) + sorted(READING_TABLES - modules)
    if missing:
        sys.exit("not in this SQLite library: " + ", ".join(missing))
    names = listed_functions(functions)
    tables = sorted(READING_TABLES)

    out = sys.stdout
    out.write("// Written by scripts/members/sqlite_functions.py from SQLite %s; the rule is there.\n" % sqlite3.sqlite_version)
    out.write('#include "db/members/sqlite_member_functions.h"\n\n')
    out.write("#include <algorithm>\n#include <array>\n\nnamespace velmora {\nnamespace {\n\n")
    out.write("// Sorted, as SQLite names them (lower case).\n")
    out.write("constexpr std::array<std::string_view, %d> functions {\n" % len(names))
    for name in names:
        out.write('    "%s",\n' % name)
    out.write("};\n\n")
    out.write("constexpr std::array<std::string_view, %d> tables {\n" % len(tables))
    for name in tables:
        out.write('    "%s",\n' % name)
    out.write("};\n\n")
    out.write("} // namespace\n\n")
    out.write("std::span<std::string_view const> member_sqlite_functions() { return functions; }\n\n")
    out.write("std::span<std::string_view const> member_sqlite_tables() { return tables; }\n\n")
    out.write("bool is_member_sqlite_function(std::string_view name)\n{\n")
    out.write("    return std::binary_search(functions.begin(), functions.end(), name);\n}\n\n")
    out.write("bool is_member_sqlite_table(std::string_view name)\n{\n")
    out.write("    return std::binary_search(tables.begin(), tables.end(), name);\n}\n\n")
    out.write("} // namespace velmora\n")


if __name__ == "__main__":
    main()
