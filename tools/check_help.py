#!/usr/bin/env python3
"""Checks the user's guide in help/: every link and picture resolves, every page is reached from
index.html, every picture in help/pictures/ is shown by some page, and no internal window name
(w_xxx) appears in the text.  Usage: tools/check_help.py [help-dir]"""
import html.parser
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "help")
root = os.path.normpath(root)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.refs, self.text = [], []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                self.refs.append(value)
            if name == "alt" and value:
                self.text.append(value)

    def handle_data(self, data):
        self.text.append(data)


problems = []
pages = sorted(f for f in os.listdir(root) if f.endswith(".html"))
links, shown = {}, set()
for name in pages:
    p = Page()
    with open(os.path.join(root, name), encoding="utf-8") as f:
        p.feed(f.read())
    links[name] = set()
    for ref in p.refs:
        if re.match(r"^[a-z]+:", ref) or ref.startswith("#"):
            continue
        target = os.path.normpath(os.path.join(root, ref.split("#")[0]))
        if not os.path.isfile(target):
            problems.append(f"{name}: {ref} does not exist")
        rel = os.path.relpath(target, root)
        if rel.endswith(".html"):
            links[name].add(rel)
        if rel.startswith("pictures" + os.sep):
            shown.add(rel)
    for m in re.finditer(r"\bw_[a-z0-9_]+", " ".join(p.text)):
        problems.append(f"{name}: internal name {m.group(0)} in the text")

reached, todo = set(), ["index.html"]
while todo:
    page = todo.pop()
    if page in reached or page not in links:
        continue
    reached.add(page)
    todo.extend(links[page])
for name in pages:
    if name not in reached:
        problems.append(f"{name}: not reached from index.html")
pictures = os.path.join(root, "pictures")
for f in sorted(os.listdir(pictures)) if os.path.isdir(pictures) else []:
    if os.path.join("pictures", f) not in shown:
        problems.append(f"pictures/{f}: shown by no page")

for p in problems:
    print(p)
print(f"{len(pages)} pages, {len(shown)} pictures shown, {len(problems)} problems")
sys.exit(1 if problems else 0)
