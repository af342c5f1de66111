#!/usr/bin/env python3
"""Checks the module rule of the source tree; prints every breach and exits 1 if there is one.

- The modules are the folders under src/, in the order of src/CMakeLists.txt's add_subdirectory
  lines. A module includes only its own headers and those of modules before it, and links only
  its own libraries and those of modules before it.
- The one exception is the shared state: the source files (never the headers) of the modules in
  SHARED_STATE_USERS may include lib/app_state.h.
- A folder links a library of every module it includes (the shared state is header-only).
- The crew server side (CREW_SERVER) includes and links nothing of the desktop application, so
  the executable that holds it loads none of the desktop's libraries.
"""

import pathlib
import re
import sys

SHARED_STATE = "lib/app_state.h"
SHARED_STATE_USERS = {"runner", "accounts", "workspace", "project", "terminal", "bridge"}
CREW_SERVER = {"base", "mcp_stdio", "entry"}

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([A-Za-z0-9_]+)/([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def module_order(src):
    text = (src / "CMakeLists.txt").read_text()
    return re.findall(r"^add_subdirectory\((\w+)\)", text, re.MULTILINE)


def cmake_calls(text, command):
    """The argument text of every call of `command`, across lines, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b" + command + r"\s*\(", text):
        depth, end = 1, match.end()
        while depth and end < len(text):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield text[match.end():end - 1]


def folder_cmake(folder):
    return "\n".join(path.read_text() for path in sorted(folder.rglob("CMakeLists.txt")))


def check(root):
    src = root / "src"
    order = module_order(src)
    rank = {module: index for index, module in enumerate(order)}
    breaches = []

    for folder in sorted(path for path in src.iterdir() if path.is_dir()):
        if folder.name not in rank:
            breaches.append(f"src/{folder.name} is not in src/CMakeLists.txt's module order")

    targets = {}   # library target -> module
    linked = {}    # module -> library targets it links
    for module in order:
        cmake = folder_cmake(src / module)
        for call in cmake_calls(cmake, "add_library"):
            targets[call.split()[0]] = module
        linked[module] = {word for call in cmake_calls(cmake, "target_link_libraries")
                          for word in re.findall(r"\bvelmora_\w+", call)}

    for module in order:
        for path in sorted((src / module).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            where = path.relative_to(root)
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                found = INCLUDE.match(line)
                if not found or found.group(1) not in rank or found.group(1) == module:
                    continue
                other, header = found.group(1), f"{found.group(1)}/{found.group(2)}"
                if header == SHARED_STATE and module in SHARED_STATE_USERS:
                    if path.suffix in {".h", ".hpp"}:
                        breaches.append(f"{where}:{number}: the header includes {header}; "
                                        "declare `struct AppState;` and include it in the source file")
                    continue
                if rank[other] > rank[module]:
                    breaches.append(f"{where}:{number}: {module} includes {header}, "
                                    f"but {other} comes after {module}")
                elif module in CREW_SERVER and other not in CREW_SERVER:
                    breaches.append(f"{where}:{number}: the crew server's {module} includes {header}")
                elif not linked[module] & {t for t, owner in targets.items() if owner == other}:
                    breaches.append(f"{where}:{number}: {module} includes {header} "
                                    f"but links no library of {other}")

    for module in order:
        for target in sorted(linked[module]):
            owner = targets.get(target)
            if owner is not None and rank[owner] > rank[module]:
                breaches.append(f"src/{module} links {target}, but {owner} comes after {module}")

    for module in CREW_SERVER & set(order):
        for target in sorted(linked[module]):
            if targets.get(target) not in CREW_SERVER:
                breaches.append(f"src/{module}: the crew server's {module} links {target}")

    return breaches


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    breaches = check(root)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"{len(breaches)} breach(es) of the module order; see docs/ARCHITECTURE.md, Modules")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
