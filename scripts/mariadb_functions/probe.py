#!/usr/bin/env python3
"""Asks a MariaDB server how it reads every word of its own catalogue when a "(" follows it.

Used by generate.py. The candidates are the names of information_schema.SQL_FUNCTIONS and
information_schema.KEYWORDS, and the topic and keyword names of the server's help tables
(mysql.help_topic, mysql.help_keyword, which mariadb-install-db fills), where the functions the
catalogue misses are named: the spatial ones (POINT, ST_ASTEXT, ST_DISTANCE_SPHERE, ...) among
them. The help tables name "_" as "\_"; a name with a space (a statement) is no candidate. Each
is written as `SELECT 0, word(args)` and `SELECT 0, word (args)`
with a few argument shapes, in the expression position where the grammar reads any call, and the
server's answer says what it read:
  - 1305 or 1630 (FUNCTION db.word does not exist): a stored or loadable function's name;
  - 1064 (a syntax error) for every shape: grammar, never a call;
  - anything else (an answer, or an error after parsing): one of its built-in functions.
The same is read for each number of arguments apart (up to MOST_PROBED_ARGUMENTS): some words
are built-in functions for some numbers only (POINT takes two; LINESTRING, POLYGON and their kin
one or more) and a stored function's name for the others.
"""

import re
import subprocess

MOST_PROBED_ARGUMENTS = 32
ARGUMENT_SHAPES = ["()", "(1)", "(1,1)", "(1,1,1)", "(1,1,1,1)", "('a')", "(x)", "(x,1)", "(DATE,'USA')", "(DAY,1,1)"] + [
    "(" + ",".join(["1"] * count) + ")" for count in (5, 6, 7, 8, MOST_PROBED_ARGUMENTS)]


def argument_count(shape):
    return 0 if shape == "()" else shape.count(",") + 1


def reading_of(answers):
    if any(code in STORED_CODES for code in answers):
        return "stored"
    if all(code == SYNTAX_CODE for code in answers):
        return "grammar"
    return "builtin"
STORED_CODES = {1305, 1630}
SYNTAX_CODE = 1064


def run_lines(client, statements):
    """Runs one statement a line, on and on past errors; the error code of each line or None."""
    script = "SET SESSION max_statement_time = 2;\n" + "".join(s + ";\n" for s in statements)
    done = subprocess.run(client + ["--batch", "--force", "--skip-column-names", "velmora_probe"],
                          input=script, capture_output=True, text=True, errors="replace")
    codes = [None] * len(statements)
    for match in re.finditer(r"^ERROR (\d+) \(\w+\) at line (\d+)", done.stderr, re.M):
        line = int(match.group(2)) - 2  # the first line sets the time limit
        if 0 <= line < len(statements):
            codes[line] = int(match.group(1))
    return codes


def candidates(client):
    listed = subprocess.run(client + ["--batch", "--raw", "--skip-column-names", "-e",
                                      "SELECT LOWER(FUNCTION) FROM information_schema.SQL_FUNCTIONS;"
                                      "SELECT LOWER(WORD) FROM information_schema.KEYWORDS;"
                                      "SELECT LOWER(REPLACE(name, '\\\\_', '_')) FROM mysql.help_topic;"
                                      "SELECT LOWER(REPLACE(name, '\\\\_', '_')) FROM mysql.help_keyword"],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    help_topics = subprocess.run(client + ["--batch", "--skip-column-names", "-e", "SELECT COUNT(*) FROM mysql.help_topic"],
                                 capture_output=True, text=True, check=True).stdout.strip()
    if help_topics == "0":
        raise SystemExit("the server's help tables are empty: fill them (fill_help_tables.sql) and run again")
    functions = set(subprocess.run(client + ["--batch", "--skip-column-names", "-e",
                                             "SELECT LOWER(FUNCTION) FROM information_schema.SQL_FUNCTIONS"],
                                   capture_output=True, text=True, check=True).stdout.split())
    words = sorted({w for w in listed if re.fullmatch(r"[a-z_][a-z0-9_]*", w)})
    return words, functions


def readings(client):
    """{word: {"glued": reading, "spaced": reading, "glued_counts": {count: reading}, "spaced_counts": ...}},
    each reading "builtin", "stored" or "grammar"; and the names the server's function catalogue lists."""
    subprocess.run(client + ["-e", "CREATE DATABASE IF NOT EXISTS velmora_probe"], check=True)
    words, functions = candidates(client)
    statements, keys = [], []
    for word in words:
        for spacing, gap in (("glued", ""), ("spaced", " ")):
            for shape in ARGUMENT_SHAPES:
                statements.append(f"SELECT 0, {word}{gap}{shape} FROM (SELECT 1 AS x) AS t")
                keys.append((word, spacing, argument_count(shape)))
    codes = run_lines(client, statements)
    seen, by_count = {}, {}
    for (word, spacing, count), code in zip(keys, codes):
        seen.setdefault((word, spacing), []).append(code)
        by_count.setdefault((word, spacing), {}).setdefault(count, []).append(code)
    result = {}
    for (word, spacing), answers in seen.items():
        result.setdefault(word, {})[spacing] = reading_of(answers)
        result[word][spacing + "_counts"] = {count: reading_of(codes) for count, codes in by_count[(word, spacing)].items()}
    subprocess.run(client + ["-e", "DROP DATABASE velmora_probe"], check=True)
    return result, functions
