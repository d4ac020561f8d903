#!/usr/bin/env python3
"""Finds the fields that break STYLE.md's field rule: the fields of our own structs and classes
are camelCase (`oplPort`), private members the same with a trailing underscore (`machine_`).

  tools/check_fields.py [SOURCE_DIR]   exit 1 and one line per field against the rule

The exceptions are the records and variables whose names the program's own description gives
(EXCEPTIONS and NAMED: they keep the given mixed-case names), opl/, a library of its own with
snake_case, and include/, libquavertone's C header with C's snake_case. STYLE.md must name each
exception, so that the rule and its exceptions are written down in one place.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache folder in the tree
import check_layers  # noqa: E402  the tree's sources, the report

# Records whose field names the program's description gives, the variables it names (fields of
# whichever record holds them), and the folders with rules of their own.
EXCEPTIONS = ["ReplayState", "ReplayStatus", "DirEntry", "PlayerOptions", "DateTime"]
NAMED = ["OptionCount", "TextSegment", "NoteNames", "LevelGlyphs", "LevelColors"]
OWN_RULES = ("opl", "include")
CAMEL = re.compile(r"^[a-z][A-Za-z0-9]*_?$")
RECORD = re.compile(r"\b(struct|class|union)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^{;]*)?$")
NOT_FIELDS = re.compile(
    r"^(using|typedef|friend|static_assert|template|enum|struct|class|union|static|"
    r"inline|constexpr|virtual|explicit|operator|return|public|private|protected)\b")


def without_comments_and_strings(text):
    """The code alone, with its lines where they were."""
    def blank(match):
        return "\n" * match.group(0).count("\n")
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", blank, text, flags=re.S)
    text = re.sub(r'R"\((.*?)\)"', lambda m: '""' + blank(m), text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return re.sub(r"^[ \t]*#[^\n]*", "", text, flags=re.M)


def top_level_split(text, separator):
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        if c == separator and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    parts.append(current)
    return parts


def declared_names(statement):
    """The names a member declaration declares; none for a function or anything else."""
    statement = " ".join(statement.split())
    statement = re.sub(r"^(public|private|protected)\s*:\s*", "", statement)
    if not statement or NOT_FIELDS.match(statement):
        return []
    declarators = top_level_split(statement, ",")
    names = []
    for i, declarator in enumerate(declarators):
        head = re.split(r"=|\{", declarator, maxsplit=1)[0].strip()
        head = re.sub(r"\[[^\]]*\]\s*$", "", head).strip()
        head = re.sub(r":\s*\d+$", "", head).strip()  # a bit-field's width
        if head.endswith(")") or head.endswith("const") or "operator" in head:
            if not re.search(r"\(\s*\*\s*\w+\s*\)\s*\(", head):
                return []  # a function
            match = re.search(r"\(\s*\*\s*(\w+)\s*\)", head)
            names.append(match.group(1))
            continue
        match = re.search(r"([A-Za-z_]\w*)$", head)
        if not match or (i == 0 and " " not in head and "&" not in head and "*" not in head
                         and ">" not in head):
            return []
        names.append(match.group(1))
    return names


def fields(text):
    """(record, name, line) for each field of each struct or class in the text."""
    scopes = []  # the record name, or None, per open brace
    statement, line, start = "", 1, 1
    for c in text:
        if c == "\n":
            line += 1
        if c == "{":
            match = RECORD.search(statement.strip())
            in_record = bool(scopes) and scopes[-1] is not None
            if match and not re.search(r"\benum\b", statement):
                scopes.append(match.group(2))
            else:
                scopes.append(None)
                if in_record and not statement.strip().endswith(")") and "(" not in statement:
                    # a brace initializer of a field: read on to its end as one statement
                    scopes[-1] = "="
            if scopes[-1] != "=":
                statement, start = "", line
            else:
                statement += c
            continue
        if c == "}":
            kind = scopes.pop() if scopes else None
            if kind == "=":
                statement += c
            else:
                statement, start = "", line
            continue
        if scopes and scopes[-1] == "=":
            statement += c
            continue
        if c == ";":
            if scopes and scopes[-1] is not None:
                for name in declared_names(statement):
                    yield scopes[-1], name, start
            statement, start = "", line
            continue
        if c == ":" and re.search(r"\b(public|private|protected)\s*$", statement):
            statement, start = "", line
            continue
        if not statement.strip():
            start = line
        statement += c


def main(argv):
    root = argv[0] if argv else os.path.join(os.path.dirname(__file__), "..")
    wrong = []
    for path in check_layers.sources(root, OWN_RULES):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = without_comments_and_strings(f.read())
        for record, name, line in fields(text):
            if record in EXCEPTIONS or name in NAMED or CAMEL.match(name):
                continue
            wrong.append(f"{path}:{line}: {record}::{name} is not camelCase")
    style = os.path.join(root, "STYLE.md")
    if os.path.exists(style):
        with open(style, encoding="utf-8") as f:
            text = f.read()
        for name in EXCEPTIONS + NAMED:
            if f"`{name}" not in text:
                wrong.append(f"STYLE.md: names no exception {name}, which "
                             "tools/check_fields.py allows")
    return check_layers.report(wrong, "field(s) against the field rule (see STYLE.md, Names)",
                               "fields follow the field rule")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
