#!/usr/bin/env python3
"""Checks the links of README.md and the pages under docs/.

Fails when a relative link or picture names a file that is not there, when a link's
#anchor names no heading of its page, or when a page under docs/ is not linked from
README.md (the front page lists them all).

Usage: scripts/check-docs.py [ROOT]   (ROOT: the source tree, default: this one)
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    """GitHub's anchors of a Markdown file's headings."""
    found = set()
    in_code = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("```"):
                in_code = not in_code
            if in_code or not line.startswith("#"):
                continue
            title = line.lstrip("#").strip().lower()
            title = re.sub(r"[^\w\- ]", "", title)
            found.add(title.replace(" ", "-"))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    docs = os.path.join(root, "docs")
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    faults = []
    front_links = set()
    for page in pages:
        rel_page = os.path.relpath(page, root)
        with open(page, encoding="utf-8") as text:
            content = text.read()
        content = re.sub(r"```.*?```", "", content, flags=re.S)  # no links in code blocks
        for target in LINK.findall(content):
            if re.match(r"[a-z]+:", target):
                continue  # http:, mailto: and the like
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(file):
                faults.append(f"{rel_page}: {target}: no such file")
                continue
            if anchor and file.endswith(".md") and anchor not in anchors(file):
                faults.append(f"{rel_page}: {target}: no heading #{anchor} there")
            if page == pages[0]:
                front_links.add(file)
    for page in pages[1:]:
        if page not in front_links:
            faults.append(f"{os.path.relpath(page, root)}: not linked from README.md")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-docs: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check-docs: {len(pages)} pages, every link found, every page linked from README.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
