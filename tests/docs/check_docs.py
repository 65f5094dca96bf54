#!/usr/bin/env python3
"""Checks that the README and docs/ say what the programs do.

    check_docs.py --source DIR --work DIR --bin DIR [--bin DIR ...] FILE.md ...

For every Markdown file given:
  - every relative link names a file that exists and, after '#', a heading
    of that file;
  - every path of the source tree it names (tools/, deploy/, cmake/, man/,
    docs/, tests/, .ci/) exists;
  - every option a shell example passes to kestrival, kestrival-compare or
    kestrival-fleet is one that program's --help lists;
  - the shell blocks marked with the line "<!-- test: run -->" run as
    written, in a scratch folder of the file's own under --work, with the
    --bin folders first on PATH. A kestrival command there runs at a
    hundredth of a second per kernel: its -t value becomes 0.01, or -t 0.01
    is added after the program's name; a benchmark run without -j runs on
    two threads (-j 2). The blocks of one file run in their
    order, in one folder, so a later block may read what an earlier one
    wrote; a block fails when any of its commands fails.
Prints one line per checked block and every fault; exits 1 on any fault.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

PROGRAMS = ("kestrival", "kestrival-compare", "kestrival-fleet")
SOURCE_PATH = re.compile(r"(?<![\w./-])((?:tools|deploy|cmake|man|docs|tests|\.ci)/[\w./-]*[\w/])")
RUN_MARKER = "<!-- test: run -->"
SECONDS = "0.01"
RUN_THREADS = "2"


def blocks(text):
    """(line number, language, lines, marked) of every fenced block."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if m:
            start = i
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            marked = start > 0 and lines[start - 1].strip() == RUN_MARKER
            found.append((start + 1, m.group(1), body, marked))
        i += 1
    return found


def stray_markers(text):
    """Line numbers of run markers that are not right before a sh block."""
    lines = text.split("\n")
    return [n + 1 for n, line in enumerate(lines)
            if line.strip() == RUN_MARKER
            and (n + 1 >= len(lines) or lines[n + 1].strip() != "```sh")]


def commands(body):
    """The block's logical lines: continuations joined, comments kept."""
    joined, current = [], ""
    for line in body:
        if line.endswith("\\"):
            current += line[:-1] + " "
        else:
            joined.append(current + line)
            current = ""
    if current:
        joined.append(current)
    return [c for c in joined if c.strip()]


def slug(heading):
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Headings outside fenced blocks only.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, flags=re.M)}


def program_words(command):
    """(program, its arguments) of a command line that runs one of ours."""
    try:
        words = shlex.split(command, comments=True)
    except ValueError:
        return None
    while words and re.match(r"^[A-Z_]+=", words[0]):
        words = words[1:]
    if words and os.path.basename(words[0]) in PROGRAMS:
        return os.path.basename(words[0]), words[1:]
    return None


def fast(command):
    """The command with kestrival's time per kernel at SECONDS."""
    m = re.match(r"^(\s*)kestrival(?=\s|$)", command)
    if not m:
        return command
    words = program_words(command)
    if words and any(w in ("--version", "-h", "--help") for w in words[1]):
        return command
    if words and not any(w in ("--health", "--screen", "-j") for w in words[1]):
        # Two threads: at a hundredth of a second a kernel, a loaded test
        # machine makes its own processors differ, and a fleet example over
        # one report of many threads would flag them beside each other.
        command = command[:m.end()] + " -j " + RUN_THREADS + command[m.end():]
    if re.search(r"\s-t\s+\S+", command):
        return re.sub(r"(\s-t\s+)\S+", r"\g<1>" + SECONDS, command, count=1)
    return command[:m.end()] + " -t " + SECONDS + command[m.end():]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.abspath(b) for b in args.bin] + [env.get("PATH", "")])
    helps = {}
    for program in PROGRAMS:
        done = subprocess.run([program, "--help"], env=env, capture_output=True, text=True)
        helps[program] = done.stdout + done.stderr
        if done.returncode != 0:
            print(f"{program} --help failed (status {done.returncode}): is it built?")
            return 1

    faults = []
    for name in args.files:
        path = os.path.join(args.source, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        here = os.path.dirname(path)

        for n in stray_markers(text):
            faults.append(f"{name}:{n}: a run marker not followed by a ```sh block")

        prose = re.sub(r"```.*?```", "", text, flags=re.S)
        for m in re.finditer(r"\]\(([^)\s]+)\)", prose):
            target = m.group(1)
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(here, file_part)) if file_part else path
            if not os.path.exists(linked):
                faults.append(f"{name}: link to {target}: no such file")
            elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
                faults.append(f"{name}: link to {target}: no such heading")

        for m in SOURCE_PATH.finditer(text):
            named = m.group(1).rstrip(".")
            if not os.path.exists(os.path.join(args.source, named)):
                faults.append(f"{name}: names {named}, which the source tree lacks")

        work = os.path.join(args.work, re.sub(r"[^\w.-]", "_", name))
        os.makedirs(work, exist_ok=True)
        for line, language, body, marked in blocks(text):
            if language != "sh":
                continue
            for command in commands(body):
                found = program_words(command)
                if not found:
                    continue
                program, words = found
                for w in words:
                    option = w.split("=", 1)[0]
                    if re.match(r"^--?[A-Za-z]", option) and not re.search(
                            r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", helps[program]):
                        faults.append(f"{name}:{line}: {program} has no option {option}")
            if not marked:
                continue
            script = "\n".join(fast(c) for c in commands(body))
            try:
                done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=work,
                                      env=env, capture_output=True, text=True, timeout=600)
                status, output = done.returncode, done.stdout + done.stderr
            except subprocess.TimeoutExpired:
                status, output = "timeout", ""
            print(f"{name}:{line}: status {status}")
            for c in script.split("\n"):
                print(f"    $ {c}")
            if status != 0:
                tail = "\n".join(output.rstrip().split("\n")[-15:])
                faults.append(f"{name}:{line}: the block failed (status {status}):\n{tail}")

    for fault in faults:
        print(f"FAULT {fault}")
    print(f"{len(args.files)} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
