#!/usr/bin/env python3
"""Reads the output of one or more ctest runs (--output-on-failure) and prints
each test that failed in any of them: how many runs it failed, which, and its
failure lines. A gtest case is named where the output names one; a shard that
crashed or timed out is named with the case that was running.

    scripts/suite-failures.py RUN.log [RUN.log ...]
"""
import re
import sys

STATUS = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\*\*\*)?(.*?)\s+([\d.]+) sec')
RUN = re.compile(r'^\[ RUN      \] (\S+)')
DONE = re.compile(r'^\[       OK \] (\S+)')
FAILED = re.compile(r'^\[  FAILED  \] ([^\s,]+)(?:, where .*)? \(\d+ ms\)')
FAILURE = re.compile(r'(:\d+: Failure$|^Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer'
                     r'|runtime error:|^SUMMARY: |Expected equality|Value of:|Which is:|^\s*Actual:'
                     r'|^\s*Expected:|PING \d+ took|^terminate called|Segmentation fault|Assertion .* failed)')
MAX_LINES = 12


def blocks(path):
    """Yields (entry, status, lines) for each ctest entry that did not pass."""
    entry = None
    status = ''
    lines = []
    with open(path, errors='replace') as f:
        for raw in f:
            line = raw.rstrip('\n')
            m = STATUS.match(line)
            end = m or re.match(r'^\s*Start\s+\d+: ', line) or re.match(r'^\d+% tests passed', line)
            if end:
                if entry is not None:
                    yield entry, status, lines
                entry = None
                lines = []
                if m and m.group(2):
                    entry, status = m.group(1), m.group(3).strip()
                continue
            if entry is not None:
                lines.append(line)
    if entry is not None:
        yield entry, status, lines


def failures(entry, status, lines):
    """Yields (name, failure lines) for one failed ctest entry."""
    running = None
    found = []
    current = []
    tail = 0
    for line in lines:
        m = RUN.match(line)
        if m:
            running, current, tail = m.group(1), [], 0
            continue
        if DONE.match(line):
            running, current = None, []
            continue
        m = FAILED.match(line)
        if m:
            if running == m.group(1) or running is None:
                found.append((m.group(1), current[:MAX_LINES]))
            running, current = None, []
            continue
        if FAILURE.search(line):
            current.append(line)
            tail = 3
        elif tail > 0 and line.strip():
            current.append(line)
            tail -= 1
    if running is not None:
        # A crash, a sanitizer's abort or ctest's timeout cut the case short.
        found.append((f'{running} ({status})', current[:MAX_LINES]))
    if not found:
        interesting = [l for l in lines if FAILURE.search(l)] or lines[-MAX_LINES:]
        found.append((f'{entry} ({status})', interesting[:MAX_LINES]))
    for name, text in found:
        yield name, text


def main(paths):
    seen = {}
    for run, path in enumerate(paths, 1):
        for entry, status, lines in blocks(path):
            for name, text in failures(entry, status, lines):
                record = seen.setdefault(name, {'entry': entry, 'runs': [], 'texts': []})
                if run not in record['runs']:
                    record['runs'].append(run)
                if text and text not in record['texts']:
                    record['texts'].append(text)
    if not seen:
        print(f'suite-failures: no test failed in {len(paths)} run(s)')
        return 0
    print(f'suite-failures: {len(seen)} test(s) failed in {len(paths)} run(s)')
    for name, record in sorted(seen.items(), key=lambda kv: (-len(kv[1]['runs']), kv[0])):
        runs = ', '.join(str(r) for r in record['runs'])
        print(f'\n{name}  [{record["entry"]}]: failed {len(record["runs"])} of {len(paths)} (run {runs})')
        for text in record['texts'][:3]:
            for line in text:
                print('    ' + line)
            print('    --')
    return 1


if __name__ == '__main__':
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
