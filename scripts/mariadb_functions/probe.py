#!/usr/bin/env python3
"""Asks a MariaDB server how it reads every word of its own catalogue when a "(" follows it.

Used by generate.py. The candidates are the names of information_schema.SQL_FUNCTIONS and
information_schema.KEYWORDS. Each is written as `SELECT 0, word(args)` and `SELECT 0, word (args)`
with a few argument shapes, in the expression position where the grammar reads any call, and the
server's answer says what it read:
  - 1305 or 1630 (FUNCTION db.word does not exist): a stored or loadable function's name;
  - 1064 (a syntax error) for every shape: grammar, never a call;
  - anything else (an answer, or an error after parsing): one of its built-in functions.
"""

import re
import subprocess

ARGUMENT_SHAPES = ["()", "(1)", "(1,1)", "(1,1,1)", "(1,1,1,1)", "('a')", "(x)", "(x,1)", "(DATE,'USA')", "(DAY,1,1)"]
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
    listed = subprocess.run(client + ["--batch", "--skip-column-names", "-e",
                                      "SELECT LOWER(FUNCTION) FROM information_schema.SQL_FUNCTIONS;"
                                      "SELECT LOWER(WORD) FROM information_schema.KEYWORDS"],
                            capture_output=True, text=True, check=True).stdout.split()
    functions = set(subprocess.run(client + ["--batch", "--skip-column-names", "-e",
                                             "SELECT LOWER(FUNCTION) FROM information_schema.SQL_FUNCTIONS"],
                                   capture_output=True, text=True, check=True).stdout.split())
    words = sorted({w for w in listed if re.fullmatch(r"[a-z_][a-z0-9_]*", w)})
    return words, functions


def readings(client):
    """{word: {"glued": reading, "spaced": reading}, ...}, each reading "builtin", "stored" or "grammar";
    and the names the server's function catalogue lists."""
    subprocess.run(client + ["-e", "CREATE DATABASE IF NOT EXISTS velmora_probe"], check=True)
    words, functions = candidates(client)
    statements, keys = [], []
    for word in words:
        for spacing, gap in (("glued", ""), ("spaced", " ")):
            for shape in ARGUMENT_SHAPES:
                statements.append(f"SELECT 0, {word}{gap}{shape} FROM (SELECT 1 AS x) AS t")
                keys.append((word, spacing))
    codes = run_lines(client, statements)
    seen = {}
    for key, code in zip(keys, codes):
        seen.setdefault(key, []).append(code)
    result = {}
    for (word, spacing), answers in seen.items():
        if any(code in STORED_CODES for code in answers):
            reading = "stored"
        elif all(code == SYNTAX_CODE for code in answers):
            reading = "grammar"
        else:
            reading = "builtin"
        result.setdefault(word, {})[spacing] = reading
    subprocess.run(client + ["-e", "DROP DATABASE velmora_probe"], check=True)
    return result, functions
