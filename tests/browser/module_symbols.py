#!/usr/bin/env python3
"""The browser module takes the program's own symbols from Velmora5 when it
is loaded: every symbol it leaves undefined must be defined by one of the
libraries it links or exported by the program, or the first browser window
fails to open.

    module_symbols.py MODULE PROGRAM
"""
import subprocess
import sys


def dynamic_symbols(path, defined):
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run(["nm", "-D", flag, path], check=True, capture_output=True, text=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split()
        # Weak references ("w", "v") may stay unresolved.
        if len(parts) >= 2 and parts[-2] not in ("w", "v"):
            symbols.add(parts[-1].split("@")[0])
    return symbols


def needed_libraries(path):
    out = subprocess.run(["ldd", path], check=True, capture_output=True, text=True).stdout
    return [line.split("=>")[1].split("(")[0].strip() for line in out.splitlines()
            if "=>" in line and "/" in line.split("=>")[1]]


def main():
    module, program = sys.argv[1], sys.argv[2]
    provided = dynamic_symbols(program, True)
    for library in needed_libraries(module):
        provided |= dynamic_symbols(library, True)
    missing = sorted(dynamic_symbols(module, False) - provided)
    for name in missing:
        print(f"not provided: {name}")
    print(f"{len(missing)} symbols of the module are not provided")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
