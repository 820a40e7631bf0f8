#!/usr/bin/env python3
"""Runs every console example of a document and compares what it prints with what it shows.

Usage: docs_console_check.py QORSIM DOCUMENT EXAMPLES_DIR [--update]
With --update it writes what each command prints into the document instead.
A console example is a ```console block: each line that starts with "$ " is a command, and the
lines after it, up to the next command or the end of the block, are what it prints (standard
output and standard error as they came). The commands run in order, with bash, in one scratch
folder that holds the examples folder and where `qorsim` is the program given, so a file that
one example writes is there for the next.
"""
import difflib
import os
import pathlib
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```console\n(.*?)^```", re.S | re.M)


def commands(document):
    """(command, expected output) in the order the document shows them."""
    found = []
    for block in BLOCK.findall(document):
        for line in block.splitlines():
            if line.startswith("$ "):
                found.append((line[2:], []))
            elif found:
                found[-1][1].append(line)
    return [(command, "\n".join(lines)) for command, lines in found]


def run(command, folder, env):
    done = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, check=False)
    return done.stdout.rstrip("\n")


def updated(document, printed):
    """The document with each command's shown output replaced by what it printed."""
    outputs = iter(printed)

    def block(match):
        lines = []
        for line in match.group(1).splitlines():
            if line.startswith("$ "):
                lines.append(line)
                output = next(outputs)
                if output:
                    lines.extend(output.split("\n"))
        return "```console\n" + "".join(line + "\n" for line in lines) + "```"

    return BLOCK.sub(block, document)


def main():
    qorsim, document, examples = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    update = "--update" in sys.argv[4:]
    all_printed = []
    with tempfile.TemporaryDirectory() as folder:
        (pathlib.Path(folder) / "examples").symlink_to(examples)
        bin_dir = pathlib.Path(folder) / "bin"
        bin_dir.mkdir()
        (bin_dir / "qorsim").symlink_to(qorsim)
        env = {key: value for key, value in os.environ.items() if key != "NO_COLOR"}
        env.update(PATH=f"{bin_dir}:{env.get('PATH', '/usr/bin:/bin')}", TERM="dumb")
        differ = 0
        shown_commands = commands(document.read_text())
        for command, shown in shown_commands:
            printed = run(command, folder, env)
            all_printed.append(printed)
            if printed != shown and not update:
                differ += 1
                print(f"$ {command}")
                sys.stdout.writelines(difflib.unified_diff(
                    (shown + "\n").splitlines(True), (printed + "\n").splitlines(True),
                    f"{document.name} shows", "qorsim prints"))
    if update:
        document.write_text(updated(document.read_text(), all_printed))
        return 0
    print(f"{len(shown_commands)} commands of {document.name}, {differ} print something else")
    return 1 if differ or not shown_commands else 0


if __name__ == "__main__":
    sys.exit(main())
