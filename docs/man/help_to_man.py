#!/usr/bin/env python3
"""Makes a manual page from a program's --help text and a page template, so
that the page and --help say the same: the template's line
'.\\" (the --help text)' is replaced by the help text, turned into man(7)
requests.

    help_to_man.py PROGRAM TEMPLATE OUTPUT

In the help text, a line starting at the margin and ending in ":" starts a
section (.SS); an indented line whose first word is followed by two or more
blanks is an item (.TP) whose text may go on over more indented lines; any
other line is running text.  The usage lines before the first blank line are
left out: the template's SYNOPSIS gives them."""

import re
import subprocess
import sys

ITEM = re.compile(r"^ {2,6}(\S(?:.*?\S)?)(?: {2,})(\S.*)$")


def roff(text):
    """Text safe in a man page: backslashes doubled, hyphens of options
    marked, no request at a line's start."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w-])-", r"\\-", text)
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(help_text):
    lines = help_text.splitlines()
    while lines and lines[0].strip():
        lines.pop(0)  # the usage: the template's SYNOPSIS
    out, item_indent = [], None
    for line in lines:
        if not line.strip():
            if item_indent is None:
                out.append(".PP")
            continue
        match = ITEM.match(line)
        indent = len(line) - len(line.lstrip())
        if not line.startswith(" ") and line.rstrip().endswith(":"):
            out.append(".SS " + roff(line.rstrip()[:-1]))
            item_indent = None
        elif match and (item_indent is None or indent < item_indent):
            out += [".TP", ".B " + roff(match.group(1)), roff(match.group(2))]
            item_indent = line.index(match.group(2))
        elif item_indent is not None and indent >= item_indent:
            out.append(roff(line.strip()))
        else:
            if item_indent is not None:
                out.append(".PP")
            item_indent = None
            out.append(roff(line.strip()))
    while out and out[-1] == ".PP":
        out.pop()
    return "\n".join(out) + "\n"


def main():
    program, template, output = sys.argv[1:4]
    help_text = subprocess.run([program, "--help"], capture_output=True, check=True,
                               text=True).stdout
    with open(template) as f:
        page = f.read()
    marker = '.\\" (the --help text)\n'
    if marker not in page:
        sys.exit("%s: no line %r" % (template, marker))
    with open(output, "w") as f:
        f.write(page.replace(marker, convert(help_text)))


if __name__ == "__main__":
    main()
