#!/usr/bin/env python3
"""The bash completion as a person meets it: an interactive bash on a pseudo-terminal, a
command typed, Tab pressed twice, and what the terminal then shows. Run with bash-completion
loaded (when it is installed), without it, and with "=" taken out of COMP_WORDBREAKS.

  completion_test.py PROGRAM COMPLETION_SCRIPT
"""
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import time

DEADLINE = 30  # seconds for one answer of the shell, however loaded the machine is
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class Shell:
    def __init__(self, folder, path, setup):
        env = {"PATH": path, "HOME": folder, "TERM": "dumb", "PS1": "$ ", "LC_ALL": "C.UTF-8",
               "INPUTRC": os.path.join(folder, "inputrc")}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(os.path.join(folder, "songs"))
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.seen = ""
        for line in setup:
            self.run(line)

    def read_until(self, pattern):
        start = time.monotonic()
        while True:
            match = re.search(pattern, self.seen)
            if match:
                return match
            if time.monotonic() - start > DEADLINE:
                sys.exit("completion_test: no answer matching %r; the terminal shows:\n%s"
                         % (pattern, self.seen))
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                self.seen += os.read(self.fd, 65536).decode("utf-8", "replace")

    def run(self, line):
        """Runs a command line and waits for its end."""
        self.seen = ""
        os.write(self.fd, (line + "; echo '<''done>'\r").encode())
        self.read_until(r"<done>\r?\n")

    def complete(self, typed):
        """Types the words, Tab twice, then shows the line as completed: (screen, line)."""
        self.seen = ""
        # Ctrl-A and Ctrl-E wrap the finished line in an echo that prints it between marks.
        os.write(self.fd, typed.encode() + b"\t\t")
        os.write(self.fd, b"\x01echo '<''<' \x05 '>''>'\r")
        match = self.read_until(r"<< (.*?) ?>>\r?\n")
        screen = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x07|\r", "", self.seen[:match.start()])
        return screen, match.group(1)

    def close(self):
        os.write(self.fd, b"exit\r")
        os.waitpid(self.pid, 0)
        os.close(self.fd)


# Typed words; the words the screen must then show; words it must not show; the line after
# (a regular expression). Where "=" is no word break, bash shows the values with the option
# before them ("--format=flac") and cannot tell that "--render-dir=sub" names a folder.
CASES = [
    ("quavertone --format=", ["flac", "ogg", "vgm", "wav"], ["a.hsc", "sub"],
     "quavertone --format="),
    ("quavertone --format=f", [], ["a.hsc"], "quavertone --format=flac"),
    ("quavertone --format ", ["flac", "ogg", "vgm", "wav"], ["a.hsc"], "quavertone --format"),
    ("quavertone --info=", [], [], "quavertone --info=json"),
    ("quavertone --audio=", ["auto", "none"], ["a.hsc"], "quavertone --audio="),
    ("quavertone --render-dir=", [], ["a.hsc"], "quavertone --render-dir=sub/?"),
    ("quavertone --render-dir ", [], ["a.hsc"], "quavertone --render-dir sub/"),
    # A name with a space stays one name, as a folder and as a file to write (the echo of
    # the line takes its backslash away).
    ("quavertone --render-dir sub/m", [], [], "quavertone --render-dir sub/my songs/"),
    ("quavertone --render-dir=sub/m", [], [], "quavertone --render-dir=sub/my songs/?"),
    ("quavertone --render sub/m", [], [], "quavertone --render sub/my songs/"),
    ("quavertone ", ["B.HSC", "a.hsc", "sub/"], ["notes.txt"], "quavertone"),
    ("quavertone a", [], ["notes.txt"], r"quavertone a\.hsc"),
    ("quavertone --render", ["--render=", "--render-dir="], [], "quavertone --render"),
    # Numbers: nothing is offered, neither values nor file names.
    ("quavertone --rate=", [], ["a.hsc", "sub", "notes"], "quavertone --rate="),
    ("quavertone --loops ", [], ["a.hsc", "sub", "notes"], "quavertone --loops"),
]


def main():
    program, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="qt_completion_")
    try:
        for inner in ("my songs", "other"):
            os.makedirs(os.path.join(folder, "songs", "sub", inner))
        for name in ("a.hsc", "B.HSC", "notes.txt"):
            open(os.path.join(folder, "songs", name), "w").close()
        open(os.path.join(folder, "inputrc"), "w").close()
        path = os.path.dirname(os.path.abspath(program)) + ":/usr/bin:/bin"
        ways = [("bash alone", ["source " + script])]
        ways.append(("bash alone, '=' not a word break",
                     ["COMP_WORDBREAKS=${COMP_WORDBREAKS//=}", "source " + script]))
        if os.path.exists(BASH_COMPLETION):
            ways.append(("with bash-completion", ["source " + BASH_COMPLETION, "source " + script]))
        else:
            print("completion_test: bash-completion is not installed; bash alone is tested")
        failures = []
        for way, setup in ways:
            shell = Shell(folder, path, setup)
            for typed, shown, hidden, line in CASES:
                screen, got = shell.complete(typed)
                words = screen.split()
                problems = [f"does not show {w}" for w in shown
                            if not any(x == w or x.endswith("=" + w) for x in words)]
                problems += [f"shows {w}" for w in hidden if any(w in x for x in words)]
                if not re.fullmatch(line, got.strip()):
                    problems.append(f"leaves the line as {got.strip()!r}, not {line!r}")
                if problems:
                    failures.append(f"{way}: {typed!r}<Tab><Tab>: " + "; ".join(problems) +
                                    f"\n  the screen: {screen!r}")
            shell.close()
        if failures:
            sys.exit("completion_test: " + "\n".join(failures))
        print(f"completion_test: passed ({len(CASES)} cases, {len(ways)} ways)")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
