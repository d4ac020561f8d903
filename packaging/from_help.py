#!/usr/bin/env python3
"""Builds the manual page and the bash completion from the program's own --help text, so
neither can drift from the options the program accepts.

  from_help.py man PROGRAM TEMPLATE OUT     fill TEMPLATE's %%OPTIONS%% and %%EXIT_STATUS%%
  from_help.py completion PROGRAM OUT       write the bash completion script
"""
import re
import subprocess
import sys


def help_text(program):
    return subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout


def sections(text):
    """(heading, [(term, description)]) for each headed block of option lines."""
    blocks = []
    heading = None
    rows = []
    for line in text.splitlines():
        if line and not line[0].isspace() and line.rstrip().endswith(":"):
            if rows:
                blocks.append((heading, rows))
            heading, rows = line.rstrip()[:-1], []
            continue
        if not line.strip():
            continue
        match = re.match(r"^  (\S.*?)(?: {2,}(\S.*))?$", line)
        if match and line[2] in "-/" and heading is not None:
            rows.append([match.group(1), match.group(2) or ""])
        elif rows and line.startswith("   "):
            rows[-1][1] = (rows[-1][1] + " " + line.strip()).strip()
        elif match and heading is not None and heading.lower().startswith(("exit", "options each")):
            rows.append([match.group(1), match.group(2) or ""])
    if rows:
        blocks.append((heading, rows))
    return blocks


def roff(text):
    text = text.replace("\\", "\\e")
    text = text.replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def roff_term(term):
    # Option names bold, their value placeholders italic, as manual pages write them.
    parts = re.split(r"(\s+)", term)
    out = []
    for part in parts:
        if part.isspace():
            out.append(" ")
            continue
        name, sep, value = part.partition("=")
        if re.match(r"^[-/]", name):
            piece = "\\fB" + roff(name) + "\\fR"
            if sep:
                piece += "=\\fI" + roff(value) + "\\fR"
        else:
            piece = "\\fI" + roff(part) + "\\fR"
        out.append(piece)
    return "".join(out)


def man(program, template, out):
    blocks = sections(help_text(program))
    options, status = [], []
    for heading, rows in blocks:
        if heading.lower().startswith("exit"):
            for term, description in rows:
                status += [".TP", "\\fB" + roff(term) + "\\fR", roff(description)]
            continue
        if heading.lower().startswith("usage"):
            continue
        options.append(".SS " + roff(heading))
        for term, description in rows:
            options += [".TP", roff_term(term), roff(description)]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    if status:
        page = page.replace("%%EXIT_STATUS%%", "\n".join(status))
    page = page.replace("%%OPTIONS%%", "\n".join(options))
    if "%%EXIT_STATUS%%" in page:
        sys.exit("from_help.py: --help lists no exit statuses")
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)


def format_values(program):
    # The parser names the formats it takes in its own refusal of an empty one.
    result = subprocess.run([program, "--format=", "--version"], capture_output=True, text=True)
    match = re.search(r"--format takes ([^(\n]*)", result.stderr)
    if not match:
        sys.exit("from_help.py: cannot read the formats from: " + result.stderr.strip())
    words = re.split(r",\s*|\s+or\s+", match.group(1).strip().rstrip("."))
    return [w for w in (word.strip() for word in words) if re.fullmatch(r"[a-z0-9]+", w)]


def value_kinds(program):
    """What each option takes after "=", read from its --help terms: ({"--name": kind},
    optional) where kind is "none" (no value), "files", "dirs", "formats", a list of words, or
    None for a number or a free text (nothing to offer); optional holds the options whose
    value may be left out."""
    kinds, bare = {}, set()
    for heading, rows in sections(help_text(program)):
        if heading.lower().startswith("options each"):
            continue  # the modes' lists name the options without their values
        for term, _ in rows:
            for name, value in re.findall(r"(--[a-z][a-z0-9-]*)=(\S+)", term):
                if re.fullmatch(r"[a-z0-9]+(\|[a-z0-9]+)*", value):
                    words = kinds.get(name) if isinstance(kinds.get(name), list) else []
                    kinds[name] = words + [w for w in value.split("|") if w not in words]
                elif name not in kinds:
                    kinds[name] = {"FILE": "files", "OUT": "files", "DIR": "dirs",
                                   "FMT": "formats"}.get(value)
            for name in re.findall(r"(--[a-z][a-z0-9-]*)(?![=a-z0-9-])", term):
                kinds.setdefault(name, "none")
                bare.add(name)
    # Shown both with and without a value (--info, --info=json): the value is optional.
    optional = {name for name in bare if kinds[name] != "none"}
    return kinds, optional


def completion(program, out):
    kinds, optional = value_kinds(program)
    formats = " ".join(format_values(program))
    names = sorted([name + ("" if kind == "none" else "=") for name, kind in kinds.items()] +
                   list(optional))
    # Options whose value may be the next word; an optional one comes only after "=".
    valued = sorted(n for n, k in kinds.items() if k != "none" and n not in optional)
    cases = []
    for name, kind in sorted(kinds.items()):
        if kind == "files":
            action = "_quavertone_names -f"
        elif kind == "dirs":
            action = "_quavertone_names -d"
        elif kind == "formats":
            action = f'COMPREPLY=($(compgen -W "{formats}" -- "$cur"))'
        elif isinstance(kind, list):
            action = f'COMPREPLY=($(compgen -W "{" ".join(kind)}" -- "$cur"))'
        else:
            continue  # no value, or a number or a free text: nothing to offer
        cases.append(f"    {name}) {action} ;;")
    script = f"""# bash completion for quavertone; made from its --help at build time.

# Files (-f) or folders (-d) as the value of an option; one name a line, so that a name
# with a space stays one.
_quavertone_names() {{
  local IFS=$'\\n'
  COMPREPLY=($(compgen "$1" -- "$cur"))
  compopt -o filenames
}}

# Folders to walk into, and songs: names ending in .hsc in any case.
_quavertone_songs() {{
  local f
  _quavertone_names -d
  while IFS= read -r f; do
    [[ ${{f,,}} == *.hsc ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$cur")
}}

_quavertone() {{
  local cur prev words cword split=false
  if declare -F _init_completion >/dev/null; then
    # bash-completion puts "--format=f" back together and splits it at "=" (-s).
    _init_completion -s || return
  else
    # Bash itself splits a word at the "=" of COMP_WORDBREAKS: "--format", "=", "f".
    cur=${{COMP_WORDS[COMP_CWORD]}}
    prev=
    (( COMP_CWORD > 0 )) && prev=${{COMP_WORDS[COMP_CWORD-1]}}
    if [[ $cur == = && $prev == --* ]]; then
      cur= split=true
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )) && [[ ${{COMP_WORDS[COMP_CWORD-2]}} == --* ]]; then
      prev=${{COMP_WORDS[COMP_CWORD-2]}} split=true
    fi
  fi
  # Where "=" does not break words, the value stays in bash's word ("--format=f"), and so
  # must what replaces it.
  local word=${{COMP_WORDS[COMP_CWORD]}} whole=
  if [[ $word == --*=* ]]; then
    prev=${{word%%=*}} cur=${{word#*=}} split=true whole=${{word%%=*}}=
  fi
  COMPREPLY=()
  if $split || [[ " {" ".join(valued)} " == *" $prev "* ]]; then
    # The options missing here take a number or a free text: nothing is offered.
    case $prev in
{chr(10).join(cases)}
    esac
    [[ -n $whole ]] && COMPREPLY=("${{COMPREPLY[@]/#/$whole}}")
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "{" ".join(names)}" -- "$cur"))
    [[ ${{#COMPREPLY[@]}} -eq 1 && ${{COMPREPLY[0]}} == *= ]] && compopt -o nospace
    return
  fi
  _quavertone_songs
}}
complete -F _quavertone quavertone
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(script)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "man":
        man(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "completion":
        completion(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
