#!/usr/bin/env python3
"""The longest functions in the repository's C++ sources.

A simple brace-matching scan, no compiler needed: comments, string and
character literals are blanked out, then every brace block opened at namespace
or class scope whose header ends like a function signature (a closing
parenthesis, maybe followed by qualifiers, a trailing return type or a
constructor's initialiser list) counts as one function, lambdas and local
classes inside it included. A function's length is its line count from the
line of its name to its closing brace.

    scripts/longest-functions.py [--rev REV] [count, default 10] [folder ...]

Without folders it scans every tracked *.cpp, *.hpp, *.h and *.cc file: of the
working tree, or as committed at REV (a branch, a tag, a commit) with --rev.
"""
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
NOT_FUNCTIONS = re.compile(r"^\s*(namespace\b|extern\s+\"C\"|class\b|struct\b|union\b|enum\b|template\s*<[^>]*>\s*(class|struct|union)\b)")
CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else|return)\s*(\(|$)")
SIGNATURE_END = re.compile(
    r"\)\s*(const|noexcept(\s*\([^)]*\))?|override|final|mutable|&|&&|volatile|\s)*"
    r"(->\s*[\w:<>,\s\*&]+)?\s*$"
)
FUNCTION_NAME = re.compile(r"([~\w:]+(?:<[^()]*>)?|operator\s*[^\s(]+)\s*\($")


def blank_literals_and_comments(text):
    """Replaces comments and literals with spaces, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2 : j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator, 1'000
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        elif c == "#" and (i == 0 or text[text.rfind("\n", 0, i) + 1 : i].strip() == ""):
            j = i
            while True:  # a preprocessor line, with its continuations
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_source(path, rev):
    if rev is None:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    out = subprocess.run(["git", "show", f"{rev}:{path}"], capture_output=True, check=True).stdout
    return out.decode("utf-8", errors="replace")


def functions_in(path, rev=None):
    text = blank_literals_and_comments(read_source(path, rev))
    found = []
    stack = []  # per open brace: "function", "scope" or "inner"
    header_start = 0
    for i, c in enumerate(text):
        if c in ";":
            if not stack or stack[-1] == "scope":
                header_start = i + 1
        elif c == "{":
            if stack and stack[-1] in ("function", "inner"):
                stack.append("inner")
                continue
            header = text[header_start:i]
            flat = " ".join(header.split())
            kind = "scope"
            if flat and not NOT_FUNCTIONS.search(flat) and "=" not in re.sub(r"operator\s*\S*=|=\s*(default|delete)|<[^<>]*>", "", flat):
                sig = re.sub(r"\s*:\s*[^:](?:[^(){}]|\([^()]*\)|\{[^{}]*\})*$", "", flat) if ") :" in flat or "):" in flat else flat
                if SIGNATURE_END.search(sig) and not CONTROL.search(sig.split("(")[0] + "("):
                    kind = "function"
                    name_part = sig[: sig.find("(") + 1] if "(" in sig else sig
                    m = FUNCTION_NAME.search(name_part)
                    name = m.group(1) if m else name_part.strip()
                    stripped = header.lstrip()
                    start_offset = header_start + (len(header) - len(stripped))
                    name_offset = text.find(name.split("::")[-1].split("<")[0], start_offset, i) if m else -1
                    start_line = text.count("\n", 0, name_offset if name_offset >= 0 else start_offset) + 1
                    found.append([name, start_line, i])
            stack.append(kind)
            if kind == "scope":
                header_start = i + 1
        elif c == "}":
            kind = stack.pop() if stack else "scope"
            if kind == "function":
                entry = next(e for e in reversed(found) if len(e) == 3)
                end_line = text.count("\n", 0, i) + 1
                entry[2] = end_line - entry[1] + 1
                entry.append("done")
            if not stack or stack[-1] == "scope":
                header_start = i + 1
    return [(e[2], e[0], e[1]) for e in found if len(e) == 4]


def tracked_sources(folders, rev):
    if rev is None:
        args = ["git", "ls-files", "--"] + (list(folders) or ["."])
        names = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split()
        return [p for p in names if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(p)]
    args = ["git", "ls-tree", "-r", "--name-only", rev, "--"] + list(folders)
    names = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split()
    return [p for p in names if p.endswith(SOURCE_SUFFIXES)]


def main():
    args = sys.argv[1:]
    rev = None
    if len(args) >= 2 and args[0] == "--rev":
        rev, args = args[1], args[2:]
    count = int(args[0]) if args else 10
    folders = args[1:]
    rows = []
    for path in tracked_sources(folders, rev):
        for length, name, line in functions_in(path, rev):
            rows.append((length, f"{path}:{line}", name))
    rows.sort(key=lambda r: (-r[0], r[1]))
    print("| lines | where | function |")
    print("|---|---|---|")
    for length, where, name in rows[:count]:
        print(f"| {length} | `{where}` | `{name}` |")


if __name__ == "__main__":
    main()
