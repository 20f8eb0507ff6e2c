#!/usr/bin/python3
"""Runs every ```console block of README.md and of the pages of docs/ and
compares each command's output with the listing.

    readme_console.py --tool PATH/TO/velquor --source-dir REPOSITORY_ROOT

Each page runs on its own: its blocks in page order, in one scratch directory
that holds a copy of the repository's examples/ (so
`examples/exchanges/small.json` resolves as it does from the repository root)
and keeps the files each command writes for the commands after it. The tool is
first on PATH as `velquor`.

How a block is read:
  - A line starting with `$ ` is a command; a line ending in `\\` continues it
    onto the next line. Each command runs alone as `bash -c` in the scratch
    directory, with no standard input; `$?` starts as the previous command's
    exit status, so `echo $?` prints it.
  - The lines after a command, up to the next command, are its expected
    output: standard output and standard error together. Blank lines at the
    end of the expected and the actual output are not compared.
  - A line that is `...` stands for any number of lines; `...` inside a line
    stands for any text within that line.
  - A block whose first line is `# not run by the README check: <why>` is not
    run. The line shows in the rendered README, and tells the reader why.

On a mismatch it prints the page's line of the block and of the command, the
command and a diff, carries on with the next command, and exits 1 at the end.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP_MARKER = "# not run by the README check:"


class Command:
    def __init__(self, block_line, line, text):
        self.block_line = block_line
        self.line = line
        self.text = text
        self.expected = []


def parse(page, readme_lines):
    """The commands of a page's console blocks, in order, and the lines of
    the blocks skipped. Raises ValueError on a block it cannot read."""
    commands = []
    skipped = []
    index = 0
    while index < len(readme_lines):
        if readme_lines[index].rstrip() != "```console":
            index += 1
            continue
        block_line = index + 1
        body = []
        index += 1
        while index < len(readme_lines) and readme_lines[index].rstrip() != "```":
            body.append(readme_lines[index])
            index += 1
        if index == len(readme_lines):
            raise ValueError(f"{page}:{block_line}: console block not closed")
        index += 1
        if body and body[0].startswith(SKIP_MARKER):
            if not body[0][len(SKIP_MARKER):].strip():
                raise ValueError(f"{page}:{block_line + 1}: the marker gives no reason")
            skipped.append(block_line)
            continue
        current = None
        position = 0
        while position < len(body):
            line = body[position]
            line_number = block_line + 1 + position
            if line.startswith("$ "):
                text = line[2:]
                while text.endswith("\\"):
                    position += 1
                    if position == len(body):
                        raise ValueError(f"{page}:{line_number}: continued past the block's end")
                    text += "\n" + body[position]
                current = Command(block_line, line_number, text)
                commands.append(current)
            elif current is None:
                if line.strip():
                    raise ValueError(f"{page}:{line_number}: output before any command")
            else:
                current.expected.append(line)
            position += 1
    return commands, skipped


def trimmed(lines):
    lines = list(lines)
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def line_matches(pattern, line):
    if "..." not in pattern:
        return pattern == line
    regex = ".*".join(re.escape(part) for part in pattern.split("..."))
    return re.fullmatch(regex, line, re.DOTALL) is not None


def matches(expected, actual):
    """Whether actual fits expected, where a line `...` is any number of lines."""
    # reachable[j]: the expected lines so far can match actual[:j].
    reachable = [True] + [False] * len(actual)
    for pattern in expected:
        if pattern == "...":
            for j in range(1, len(actual) + 1):
                reachable[j] = reachable[j] or reachable[j - 1]
        else:
            reachable = [False] + [reachable[j] and line_matches(pattern, actual[j])
                                   for j in range(len(actual))]
    return reachable[len(actual)]


def shown_against(expected, actual):
    """The expected lines with each `...` replaced by the actual lines it
    stands for, and each line that matches by its actual text, so that a diff
    shows only what differs."""
    shown = []
    at = 0
    for index, pattern in enumerate(expected):
        if pattern == "...":
            anchor = next((line for line in expected[index + 1:] if line != "..."), None)
            end = len(actual) if anchor is None else next(
                (j for j in range(at, len(actual)) if line_matches(anchor, actual[j])), None)
            if end is None:
                shown.append(pattern)
            else:
                shown.extend(actual[at:end])
                at = end
            continue
        found = next((j for j in range(at, len(actual)) if line_matches(pattern, actual[j])), None)
        if found is None:
            shown.append(pattern)
        else:
            shown.append(actual[found])
            at = found + 1
    return shown


def clipped(diff, width=240):
    """The diff's lines cut to about width characters. A long removed line and
    the added line paired with it in their hunk keep the text around their
    first difference from the start and their first difference from the end."""
    out = list(diff)
    removed, added = [], []
    for index, line in enumerate(diff + ["@@"]):
        if index < 2:
            continue
        if line.startswith("-"):
            removed.append(index)
        elif line.startswith("+"):
            added.append(index)
        else:
            for minus, plus in zip(removed, added):
                a, b = diff[minus][1:], diff[plus][1:]
                shorter = min(len(a), len(b))
                head = next((c for c in range(shorter) if a[c] != b[c]), shorter)
                tail = next((c for c in range(shorter) if a[-1 - c] != b[-1 - c]), shorter)
                for target, text in ((minus, a), (plus, b)):
                    if len(text) > width:
                        out[target] = diff[target][0] + around(text, head, len(text) - tail, width // 2)
            removed, added = [], []
    return [line if len(line) <= width + 16 else line[:width] + "[...]" for line in out]


def around(text, first, last, width):
    """text near columns first and last, width characters each, the rest cut."""
    spans = [(max(0, first - width // 4), first + width - width // 4),
             (max(0, last - width + width // 4), last + width // 4)]
    if spans[1][0] <= spans[0][1]:
        spans = [(spans[0][0], spans[1][1])]
    shown = ""
    end = 0
    for begin, stop in spans:
        shown += ("[...]" if begin > end else "") + text[begin:stop]
        end = stop
    return shown + ("[...]" if end < len(text) else "")


def pages(source):
    """README.md, then the pages of docs/ in name order."""
    docs = os.path.join(source, "docs")
    return ["README.md"] + sorted(os.path.join("docs", name) for name in os.listdir(docs) if name.endswith(".md"))


def example_drift(source, readme_lines):
    """The README's C++ example must be the code of examples/compose.cpp,
    which runs as a test; returns what differs, or None."""
    text = "\n".join(readme_lines)
    blocks = re.findall(r"```cpp\n(.*?)```", text, re.S)
    with open(os.path.join(source, "examples", "compose.cpp"), encoding="utf-8") as example:
        code = example.read()
    if not blocks or blocks[0] not in code:
        return "README.md: the C++ example is not the code of examples/compose.cpp"
    return None


def run_page(page, commands, tool, source):
    """Runs one page's commands in a scratch directory of their own; returns
    how many differ."""
    root = tempfile.mkdtemp(prefix="readme-console-")
    try:
        bin_dir = os.path.join(root, "bin")
        work = os.path.join(root, "work")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(tool), os.path.join(bin_dir, "velquor"))
        shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        environment = dict(os.environ)
        environment["PATH"] = bin_dir + os.pathsep + environment.get("PATH", "")
        environment["LC_ALL"] = "C"
        environment.pop("SPDLOG_LEVEL", None)

        failures = 0
        status = 0
        for command in commands:
            result = subprocess.run(
                ["bash", "-c", f"(exit {status})\n{command.text}"], cwd=work, env=environment,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            status = result.returncode if result.returncode >= 0 else 128 - result.returncode
            actual = trimmed(result.stdout.decode("utf-8", "replace").splitlines())
            expected = trimmed(command.expected)
            if matches(expected, actual):
                continue
            failures += 1
            print(f"{page}:{command.line}: in the console block at line {command.block_line}, "
                  f"the output differs (exit status {status})")
            print("$ " + command.text)
            diff = list(difflib.unified_diff(shown_against(expected, actual), actual, page, "actual",
                                             lineterm="", n=1))
            for line in clipped(diff[:40]):
                print(line)
            if len(diff) > 40:
                print(f"... {len(diff) - 40} more lines of diff")
            print()
        return failures
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the built velquor executable")
    parser.add_argument("--source-dir", required=True, help="the repository root")
    arguments = parser.parse_args()

    source = os.path.abspath(arguments.source_dir)
    total_failures = 0
    for page in pages(source):
        with open(os.path.join(source, page), encoding="utf-8") as text:
            lines = text.read().splitlines()
        try:
            commands, skipped = parse(page, lines)
        except ValueError as error:
            print(error)
            return 1
        if page == "README.md" and not commands:
            print("README.md: no console command found")
            return 1
        if page == "README.md":
            drift = example_drift(source, lines)
            if drift:
                print(drift)
                total_failures += 1
        failures = run_page(page, commands, arguments.tool, source) if commands else 0
        total_failures += failures
        print(f"{page}: {len(commands)} commands, {failures} differ; "
              f"blocks not run: {', '.join(f'line {line}' for line in skipped) or 'none'}")
    return 1 if total_failures else 0


if __name__ == "__main__":
    sys.exit(main())
