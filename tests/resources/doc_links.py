#!/usr/bin/env python3
"""Every relative link of the README and the documents under docs/ reaches a
file of the repository, and every #anchor a heading of its page (named as the
hosting sites name them). Each document is reached from the README.

Usage: doc_links.py REPOSITORY_ROOT
"""
import os
import re
import sys

LINK = re.compile(r'(?<!!)\[[^\]]*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^\s*```')


def strip_code(lines):
    inside = False
    for line in lines:
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield line


def slug(title):
    title = re.sub(r'`([^`]*)`', r'\1', title)
    title = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', title)
    title = title.strip().lower()
    title = re.sub(r'[^\w\- ]', '', title)
    return title.replace(' ', '-')


def anchors(path):
    seen = {}
    found = set()
    with open(path, encoding='utf-8') as f:
        for line in strip_code(f.read().splitlines()):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else '%s-%d' % (base, n))
    return found


def main():
    root = os.path.realpath(sys.argv[1])
    readme = os.path.join(root, 'README.md')
    docs_dir = os.path.join(root, 'docs')
    pages = [readme] + sorted(os.path.join(docs_dir, n) for n in os.listdir(docs_dir) if n.endswith('.md'))
    problems = []
    reached = set()
    for page in pages:
        with open(page, encoding='utf-8') as f:
            lines = list(strip_code(f.read().splitlines()))
        for number, line in enumerate(lines, 1):
            for m in LINK.finditer(line):
                target = m.group(1) or m.group(2)
                if re.match(r'^[a-z][a-z0-9+.-]*:', target):
                    continue  # an address of the web: not ours to check
                where = '%s:%d: %s' % (os.path.relpath(page, root), number, target)
                path, _, anchor = target.partition('#')
                full = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not full.startswith(root + os.sep) and full != root:
                    problems.append(where + ' leaves the repository')
                    continue
                if not os.path.exists(full):
                    problems.append(where + ' names no file')
                    continue
                if page == readme:
                    reached.add(full)
                if anchor:
                    if not full.endswith('.md'):
                        problems.append(where + ' has an anchor in a file that is no document')
                    elif anchor not in anchors(full):
                        problems.append(where + ' names no heading of ' + os.path.relpath(full, root))
    for page in pages[1:]:
        if page not in reached:
            problems.append(os.path.relpath(page, root) + ' is not linked from the README')
    for p in problems:
        print(p)
    print('%d documents, %d problems' % (len(pages), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
