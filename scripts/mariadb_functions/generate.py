#!/usr/bin/env python3
"""Writes src/db/members/mariadb_builtin_functions.cpp: the MariaDB words a member's read may
put before "(", read from a stock MariaDB server by probe.py.

    scripts/mariadb_functions/generate.py -- mariadb --no-defaults --socket=... -uroot

The arguments after "--" are the client command that reaches the server (a throw-away one, made
by mariadb-install-db so that its help tables are filled: the probes run every built-in function
once, each bounded to two seconds).

The rule. A member's read may call a built-in function of the server that only computes: from
its arguments, the rows it reads, the clock, randomness, or facts of the member's own session
(its login, database, version, last row count). The server names the candidates: its
catalogue (information_schema.SQL_FUNCTIONS and KEYWORDS) and its help tables (mysql.help_topic
and help_keyword), which name the built-ins the catalogue misses, the spatial ones among them
(POINT, ST_ASTEXT, ST_DISTANCE_SPHERE: they only compute on their arguments); the server itself
says which of them it reads as a built-in function (probe.py). Left out, whatever the server
says, are the functions that do more than compute:
  - read a file of the server: LOAD_FILE; DES_ENCRYPT and DES_DECRYPT (the server's key file);
    BINLOG_GTID_POS (the binary log);
  - take, free or look at locks that other sessions see: GET_LOCK, RELEASE_LOCK,
    RELEASE_ALL_LOCKS, IS_FREE_LOCK, IS_USED_LOCK (which also names the holder's connection);
  - wait on other sessions or the replication: MASTER_POS_WAIT, MASTER_GTID_WAIT,
    WSREP_SYNC_WAIT_UPTO_GTID, WSREP_LAST_SEEN_GTID, WSREP_LAST_WRITTEN_GTID;
  - change state: NEXTVAL and SETVAL (a sequence), LAST_INSERT_ID with an argument (it sets the
    session's value; without one it reads the session's own, and is listed for no arguments only);
  - spend the server's time for nothing: BENCHMARK.
SLEEP stays: it waits in the member's own session only, within the member's time limit.
Words the server reads as a stored or loadable function's name are never listed, and neither
is any name the server does not name: the owner's functions and plugins need the owner. A word
the server reads as a built-in for some numbers of arguments and as a stored function's name
for the others (POINT with two, LINESTRING with one or more) is listed with those numbers only:
the numbers from 0 to 8 are each probed, and built-in at 8 and at 32 stands for any number from
there on (the grammar's list of expressions).
"""

import pathlib
import subprocess
import sys

import probe

LEFT_OUT = {
    "load_file", "des_encrypt", "des_decrypt", "binlog_gtid_pos",
    "get_lock", "release_lock", "release_all_locks", "is_free_lock", "is_used_lock",
    "master_pos_wait", "master_gtid_wait", "wsrep_sync_wait_upto_gtid", "wsrep_last_seen_gtid",
    "wsrep_last_written_gtid",
    "nextval", "setval", "last_insert_id",
    "benchmark",
}

# Words the rule allows with these numbers of arguments only, whatever the server reads for others.
ONLY_WITH = {"last_insert_id": 0}

OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "src/db/members/mariadb_builtin_functions.cpp"


def cpp_array(name, words, comment):
    lines = [f"// {comment}", f"constexpr auto {name} = std::to_array<std::string_view>({{"]
    line = "   "
    for word in words:
        piece = f' "{word}",'
        if len(line) + len(piece) > 110:
            lines.append(line)
            line = "   "
        line += piece
    lines.append(line)
    lines.append("});")
    return "\n".join(lines)


def builtin_runs(word, reading):
    """(word, fewest, most, spaced) for each run of argument numbers the server reads the word as a
    built-in with; most is -1 where the run goes on past every number probed."""
    glued, spaced = reading["glued_counts"], reading["spaced_counts"]
    counts = sorted(c for c in glued if c <= 8)
    runs, start = [], None
    for count in counts + [None]:
        if count is not None and glued[count] == "builtin":
            if start is None:
                start = count
            continue
        if start is not None:
            last = count - 1 if count is not None else counts[-1]
            endless = count is None and glued.get(probe.MOST_PROBED_ARGUMENTS) == "builtin"
            run = range(start, last + 1)
            both = all(spaced.get(c) == "builtin" for c in run) and (
                not endless or spaced.get(probe.MOST_PROBED_ARGUMENTS) == "builtin")
            runs.append((word, start, -1 if endless else last, both))
            start = None
    return runs


def counted_array(counted):
    lines = ['// Built-in functions for some numbers of arguments only, a stored function\'s name for the',
             '// others: the name, the fewest and the most arguments (-1: no most), and whether white space',
             '// may stand before the "(".',
             'struct CountedFunction {', '    std::string_view name;', '    size_t fewest;', '    int most;',
             '    bool spaced;', '};', 'constexpr auto functions_counted = std::to_array<CountedFunction>({']
    for word, fewest, most, spaced in counted:
        lines.append(f'    {{ "{word}", {fewest}, {most}, {"true" if spaced else "false"} }},')
    lines.append('});')
    return "\n".join(lines)


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    client = sys.argv[sys.argv.index("--") + 1:]
    readings, catalogue = probe.readings(client)
    version = subprocess.run(client + ["--batch", "--skip-column-names", "-e", "SELECT VERSION()"],
                             capture_output=True, text=True, check=True).stdout.strip()

    def allowed(word):
        return word not in LEFT_OUT

    # A catalogue function that every probe shape failed to parse still is the server's own
    # (CAST, EXTRACT, RANK need their own syntax); it is a function only where it is no stored one.
    touching = sorted(w for w, r in readings.items() if allowed(w)
                      and (r["glued"] == "builtin" or (w in catalogue and r["glued"] == "grammar")))
    spaced = sorted(w for w, r in readings.items() if allowed(w) and r["spaced"] == "builtin")
    grammar = sorted(w for w, r in readings.items() if allowed(w) and r["glued"] == "grammar" and r["spaced"] == "grammar")
    counted = sorted([run for w, r in readings.items() if allowed(w) and r["glued"] == "stored"
                      for run in builtin_runs(w, r)]
                     + [(w, count, count, readings[w]["spaced_counts"].get(count) == "builtin")
                        for w, count in ONLY_WITH.items() if readings.get(w, {}).get("glued_counts", {}).get(count) == "builtin"])

    arrays = "\n\n".join([
        cpp_array("functions_touching", touching, 'Built-in functions the server calls when a "(" touches the name.'),
        cpp_array("functions_spaced", spaced,
                  'Those it also calls with white space before the "("; the others are then a stored function\'s name.'),
        cpp_array("grammar_words", grammar, 'Words the server never reads as a function\'s name, whatever "(" follows them.'),
        counted_array(counted),
    ])
    text = f"""// Generated by scripts/mariadb_functions/generate.py from MariaDB {version}; the rule the lists
// follow is written there. Do not edit: run the script again.
#include "db/members/mariadb_builtin_functions.h"

#include <algorithm>
#include <array>

namespace velmora {{
namespace {{

{arrays}

bool holds(auto const& sorted, std::string_view word) {{ return std::binary_search(sorted.begin(), sorted.end(), word); }}

}} // namespace

std::span<std::string_view const> mariadb_builtin_functions() {{ return functions_touching; }}

bool mariadb_calls_builtin(std::string_view word, bool touching, size_t arguments)
{{
    if (holds(functions_touching, word))
        return touching || holds(functions_spaced, word);
    return std::any_of(functions_counted.begin(), functions_counted.end(), [&](CountedFunction const& function) {{
        return function.name == word && arguments >= function.fewest && (function.most < 0 || arguments <= static_cast<size_t>(function.most))
            && (touching || function.spaced);
    }});
}}

bool mariadb_is_grammar_word(std::string_view word) {{ return holds(grammar_words, word); }}

}} // namespace velmora
"""
    OUTPUT.write_text(text)
    print(f"{OUTPUT}: {len(touching)} functions, {len(spaced)} also spaced, {len(grammar)} grammar words, "
          f"{len(counted)} by their number of arguments")


if __name__ == "__main__":
    main()
