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


def completion(program, out):
    names = set()
    # Options that --help shows with a word of their own as the value (--info=json): that
    # word is what they take, not a file name.
    literals = {}
    for heading, rows in sections(help_text(program)):
        if heading.lower().startswith("options each"):
            continue  # the modes' lists name the options without their values
        for term, _ in rows:
            for token in re.findall(r"--[a-z][a-z0-9-]*=?", term):
                names.add(token)
            for name, value in re.findall(r"(--[a-z][a-z0-9-]*)=([a-z]+)(?![A-Za-z])", term):
                literals.setdefault(name, []).append(value)
    literal_cases = "".join(
        f"""    {name}=*)
      COMPREPLY=($(compgen -P {name}= -W "{' '.join(values)}" -- "${{cur#{name}=}}"))
      return ;;
""" for name, values in sorted(literals.items()))
    formats = " ".join(format_values(program))
    script = f"""# bash completion for quavertone; made from its --help at build time.
_quavertone() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}}
  local prev=
  (( COMP_CWORD > 0 )) && prev=${{COMP_WORDS[COMP_CWORD-1]}}
  COMPREPLY=()
  # A value given as the next word (--format flac, --render-dir out).
  case $prev in
    --format)
      COMPREPLY=($(compgen -W "{formats}" -- "$cur"))
      return ;;
    --render-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
  esac
  case $cur in
    --format=*)
      COMPREPLY=($(compgen -P --format= -W "{formats}" -- "${{cur#--format=}}"))
      return ;;
{literal_cases}    --render-dir=*)
      COMPREPLY=($(compgen -P --render-dir= -d -- "${{cur#--render-dir=}}"))
      compopt -o filenames 2>/dev/null
      return ;;
    --*=*)
      COMPREPLY=($(compgen -P "${{cur%%=*}}=" -f -- "${{cur#*=}}"))
      compopt -o filenames 2>/dev/null
      return ;;
    --*)
      COMPREPLY=($(compgen -W "{' '.join(sorted(names))}" -- "$cur"))
      [[ ${{COMPREPLY[0]}} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
  esac
  # Folders to walk into, and songs: names ending in .hsc in any case.
  local IFS=$'\\n' reply=()
  reply=($(compgen -d -- "$cur"))
  local f
  while IFS= read -r f; do
    [[ ${{f,,}} == *.hsc ]] && reply+=("$f")
  done < <(compgen -f -- "$cur")
  COMPREPLY=("${{reply[@]}}")
  compopt -o filenames 2>/dev/null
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
