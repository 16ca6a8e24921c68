#!/usr/bin/env python3
"""The lengths of the C++ functions under a folder, longest first.

    tools/function_lengths.py [--max N] [--top K] DIR...

A function runs from the first line of its head (template line, return
type, name) to its closing brace; the lambdas inside a function count as
part of it, one defined outside any function counts on its own. Prints the
K longest (default 20); with --max, prints those longer than N lines and
exits 1 when there are any.

It reads braces, not C++: comments, string and character literals and
preprocessor lines are blanked first, then a brace opens a function body
when it follows the head of one (a closing parenthesis, maybe with const,
noexcept, override, final, mutable or a trailing return type after it, or
the brace-initialised last member of a constructor's initialiser list).
"""
import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
QUALIFIERS = {"const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&"}
NOT_FUNCTIONS = re.compile(r"^(template\s*<.*?>\s*)?(class|struct|union|enum|namespace)\b", re.S)
ACCESS = re.compile(r"\b(public|private|protected)\s*:(?!:)")


def blank(text):
    """The text with comments, literals and preprocessor lines turned into
    spaces, newlines kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c == "'" and i > 0 and re.match(r"[0-9A-Fa-f]", text[i - 1]) and _in_number(text, i):
            out.append(" ")  # a digit separator
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def _in_number(text, i):
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_'."):
        j -= 1
    return text[j].isdigit()


def opens_function(head, after_init):
    """Whether a brace after `head` (the text since the last ;, { or } at
    this level) opens a function body."""
    head = ACCESS.sub(" ", head).strip()
    if not head or NOT_FUNCTIONS.match(head):
        return False
    if after_init:
        return True
    name_part = head.split("(")[0]
    if "=" in name_part and "operator" not in name_part:
        # `x = {`, `auto f = [](...) {` (a lambda outside any function counts).
        if not re.search(r"\)\s*(mutable\s*)?(->[^{]*)?$", head):
            return False
    tail = head
    while True:
        m = re.search(r"(\b\w+|&&|&)\s*$", tail)
        if m and m.group(1) in QUALIFIERS:
            tail = tail[: m.start()].rstrip()
            continue
        break
    if tail.endswith(")"):
        return True
    arrow = tail.rfind("->")
    return arrow >= 0 and ")" in tail[:arrow]


def functions(path):
    text = blank(path.read_text(encoding="utf-8"))
    found = []
    stack = []  # kinds of the open braces: "function", "scope", "init"
    head_start = 0
    after_init = False
    for i, c in enumerate(text):
        if c == "{":
            inside = "function" in stack
            if inside:
                stack.append("inner")
                continue
            head = text[head_start:i]
            if opens_function(head, after_init):
                stripped = ACCESS.sub(lambda m: " " * len(m.group(0)), head)
                start = head_start + len(stripped) - len(stripped.lstrip())
                stack.append("function")
                found.append([start, None, _name(head)])
            elif re.search(r"[\w>\]]\s*$", head) and ("(" in head or ":" in head) and not NOT_FUNCTIONS.match(
                    ACCESS.sub(" ", head).strip()):
                stack.append("init")  # a member brace-initialised in a constructor's list
            else:
                stack.append("scope")
            after_init = False
            head_start = i + 1
        elif c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "inner":
                continue
            if kind == "function":
                found[-1][1] = i
            after_init = kind == "init"
            if kind != "init":
                head_start = i + 1
        elif c == ";" and "function" not in stack:
            head_start = i + 1
            after_init = False
        elif after_init and not c.isspace():
            after_init = False  # more of the initialiser list follows
    lines = [0]
    for i, c in enumerate(text):
        if c == "\n":
            lines.append(i + 1)

    def line_of(pos):
        lo, hi = 0, len(lines) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if lines[mid] <= pos:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    for start, end, name in found:
        if end is None:
            continue
        first, last = line_of(start), line_of(end)
        yield last - first + 1, first, name


def _name(head):
    before = head.split("(")[0]
    m = re.search(r"([\w:~]+|operator\s*\S+)\s*$", before)
    if "[" in before and re.search(r"\[[^\]]*\]\s*$", before):
        return "lambda"
    return m.group(1) if m else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dirs", nargs="+", type=pathlib.Path)
    parser.add_argument("--max", type=int, help="list only functions longer than this, and fail if any")
    parser.add_argument("--top", type=int, default=20)
    args = parser.parse_args()
    rows = []
    for d in args.dirs:
        for path in sorted(d.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                rows.extend((length, str(path), line, name) for length, line, name in functions(path))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    if args.max is not None:
        rows = [r for r in rows if r[0] > args.max]
    else:
        rows = rows[: args.top]
    for length, path, line, name in rows:
        print(f"{length:5d}  {path}:{line}  {name}")
    if args.max is not None and rows:
        print(f"{len(rows)} function(s) longer than {args.max} lines", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
