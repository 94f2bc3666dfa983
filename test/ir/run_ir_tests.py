#!/usr/bin/env python3
"""Runs the self-describing .zir tests under test/ir through shard-tool.

Each test file states its command lines (`// RUN: shard-tool %s ...`) and ends
with an expected block holding the exact stdout, stderr and exit status of
every run. The file format, the bytecode round trip and the options are
described in docs/testing.md. Python 3 standard library only.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

TOOL_NAME = "shard-tool"
SPLIT_FLAG = "--split-input-file"
BYTECODE_VERSIONS = (5, 6)

# Options that change how IR is read or printed, not what it is. The bytecode
# reader gets them so that its text matches the text run's.
PRINT_FLAGS = frozenset(
    {"--print-generic", "--print-locations", "--allow-unregistered-ops", "--no-verify"}
)
# Runs with these options are not text-to-text runs, so the round trip does not
# apply to them.
NO_ROUND_TRIP_FLAGS = frozenset({"--verify-diagnostics", "--emit-bytecode", "-o"})

RUN_RE = re.compile(r"^\s*//\s*RUN:(.*)$")
MARKER_RE = re.compile(
    r"^// ==== (?:RUN (?P<run>\d+) )?"
    r"(?P<kind>STDOUT|STDERR|EXIT (?P<code>-?\d+)|NO NEWLINE AT END|END) ====$"
)
# A chunk separator of --split-input-file: a line that starts with `// -----`.
SPLIT_RE = re.compile(r"^[ \t]*// -----")
# A sanitizer report means the run crashed, whatever its exit status.
SANITIZER_RE = re.compile(r"^==\d+==ERROR: \w+Sanitizer|: runtime error: ", re.MULTILINE)
UNKNOWN_OPTION_RE = re.compile(
    r"unknown (command[- ]line )?(option|argument)|unrecognized (command[- ]line )?option",
    re.IGNORECASE,
)


class TestFormatError(Exception):
    pass


@dataclasses.dataclass
class Outcome:
    """What one run printed and how it ended."""

    stdout: str = ""
    stderr: str = ""
    exit: int = 0
    timed_out: bool = False

    def key(self) -> tuple[str, str, int]:
        return (self.stdout, self.stderr, self.exit)

    @property
    def crashed(self) -> bool:
        """Killed by a signal, hung, or stopped by a sanitizer: never an
        expected outcome, and never written into a file by --update."""
        return self.timed_out or self.exit < 0 or bool(SANITIZER_RE.search(self.stderr))


@dataclasses.dataclass
class TestFile:
    path: Path
    input: str  # the file up to its expected block: what shard-tool reads
    runs: list[list[list[str]]]  # RUN line -> pipeline stages -> argv
    expected: list[Outcome]
    has_block: bool


# --- reading and writing test files -----------------------------------------


def parse_run_lines(text: str, path: Path) -> list[list[list[str]]]:
    runs = []
    pending = None
    for number, line in enumerate(text.split("\n"), 1):
        if pending is None:
            m = RUN_RE.match(line)
            if not m:
                continue
            pending = m.group(1).strip()
        else:
            # A RUN line ending in a backslash goes on in the next RUN line.
            m = RUN_RE.match(line)
            if not m:
                raise TestFormatError(f"{path}:{number}: expected a continued RUN line")
            pending += " " + m.group(1).strip()
        if pending.endswith("\\"):
            pending = pending[:-1]
            continue
        try:
            words = shlex.split(pending)
        except ValueError as e:
            raise TestFormatError(f"{path}:{number}: bad RUN line: {e}")
        stages, stage = [], []
        for word in words + ["|"]:
            if word != "|":
                stage.append(word)
                continue
            if not stage or stage[0] != TOOL_NAME:
                raise TestFormatError(
                    f"{path}:{number}: every command of a RUN line must start "
                    f"with {TOOL_NAME}"
                )
            stages.append(stage)
            stage = []
        runs.append(stages)
        pending = None
    if pending is not None:
        raise TestFormatError(f"{path}: the last RUN line ends in a backslash")
    if not runs:
        raise TestFormatError(f"{path}: no '// RUN: {TOOL_NAME} ...' line")
    return runs


def parse_block(lines: list[str], first: int, path: Path, runs: int) -> list[Outcome]:
    expected = [Outcome() for _ in range(runs)]
    section = None  # (run index, "stdout" | "stderr")
    texts: dict[tuple[int, str], list[str]] = {}
    ended = False
    for number, line in enumerate(lines, first):
        where = f"{path}:{number}"
        if ended:
            if line.strip():
                raise TestFormatError(f"{where}: text after '// ==== END ===='")
            continue
        m = MARKER_RE.match(line)
        if not m:
            if section is None:
                raise TestFormatError(f"{where}: expected a '// ==== ... ====' marker")
            if line == "//":
                texts[section].append("")
            elif line.startswith("// "):
                texts[section].append(line[3:])
            else:
                raise TestFormatError(f"{where}: block lines start with '// '")
            continue
        kind = m.group("kind")
        run = int(m.group("run") or 1) - 1
        if not 0 <= run < runs:
            raise TestFormatError(f"{where}: there is no RUN {run + 1}")
        if kind == "END":
            ended = True
            section = None
        elif kind == "NO NEWLINE AT END":
            if section is None or not texts[section] or texts[section][-1] is None:
                raise TestFormatError(f"{where}: NO NEWLINE AT END follows no output")
            texts[section].append(None)  # type: ignore[arg-type]
            section = None
        elif kind.startswith("EXIT"):
            expected[run].exit = int(m.group("code"))
            section = None
        else:
            section = (run, kind.lower())
            if section in texts:
                raise TestFormatError(f"{where}: second {kind} block for RUN {run + 1}")
            texts[section] = []
    if not ended:
        raise TestFormatError(f"{path}: expected block has no '// ==== END ===='")
    for (run, stream), body in texts.items():
        if body and body[-1] is None:
            value = "\n".join(body[:-1])
        else:
            value = "".join(line + "\n" for line in body)
        setattr(expected[run], stream, value)
    return expected


def read_test(path: Path) -> TestFile:
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    start = next((i for i, l in enumerate(lines) if MARKER_RE.match(l)), None)
    if start is None:
        input_text, block = text, []
    else:
        input_text, block = "".join(l + "\n" for l in lines[:start]), lines[start:]
        if block[-1] == "":
            block.pop()  # what follows the file's final newline
    runs = parse_run_lines(input_text, path)
    if start is None:
        expected = [Outcome() for _ in runs]
    else:
        expected = parse_block(block, start + 1, path, len(runs))
    return TestFile(path, input_text, runs, expected, start is not None)


def render_block(outcomes: list[Outcome]) -> str:
    out = []
    for index, outcome in enumerate(outcomes, 1):
        prefix = f"RUN {index} " if len(outcomes) > 1 else ""
        for name, text in (("STDOUT", outcome.stdout), ("STDERR", outcome.stderr)):
            if not text:
                continue
            out.append(f"// ==== {prefix}{name} ====")
            body = text.split("\n")
            complete = body[-1] == ""
            if complete:
                body.pop()
            out.extend("//" if line == "" else "// " + line for line in body)
            if not complete:
                out.append(f"// ==== {prefix}NO NEWLINE AT END ====")
        if outcome.exit != 0:
            out.append(f"// ==== {prefix}EXIT {outcome.exit} ====")
    out.append("// ==== END ====")
    return "".join(line + "\n" for line in out)


# --- running shard-tool -------------------------------------------------------


@dataclasses.dataclass
class Runner:
    tool: str
    timeout: float

    def run(self, stages: list[list[str]], cwd: Path) -> tuple[Outcome, str]:
        """Runs a pipeline of shard-tool commands; returns the outcome and the
        command line to show. The pipeline fails if any stage fails."""
        data = None
        outcome = Outcome()
        stderr = []
        shown = f"(cd {shlex.quote(str(cwd))} && " + " | ".join(
            shlex.join([self.tool] + stage[1:]) for stage in stages) + ")"
        for stage in stages:
            argv = [self.tool] + stage[1:]
            try:
                proc = subprocess.run(
                    argv,
                    cwd=cwd,
                    input=data,
                    stdin=None if data is not None else subprocess.DEVNULL,
                    capture_output=True,
                    timeout=self.timeout,
                )
            except subprocess.TimeoutExpired as e:
                stderr.append(decode(e.stderr or b""))
                stderr.append(f"<timed out after {self.timeout:g} s>\n")
                return Outcome("", "".join(stderr), -1, True), shown
            stderr.append(decode(proc.stderr))
            data = proc.stdout
            if proc.returncode != 0:
                outcome.exit = proc.returncode
        outcome.stdout = decode(data or b"")
        outcome.stderr = "".join(stderr)
        return outcome, shown

    def bytecode_supported(self) -> tuple[bool, str]:
        with tempfile.TemporaryDirectory(prefix="zir-probe-") as tmp:
            Path(tmp, "probe.zir").write_text("")
            outcome, _ = self.run(
                [[TOOL_NAME, "probe.zir", "--emit-bytecode",
                  f"--emit-bytecode-version={BYTECODE_VERSIONS[-1]}",
                  "-o", "probe.zirbc"]],
                Path(tmp),
            )
        if outcome.exit != 0 and UNKNOWN_OPTION_RE.search(outcome.stderr):
            first = outcome.stderr.strip().splitlines()[0]
            return False, first
        return True, ""


def decode(data: bytes) -> str:
    return data.decode("utf-8", errors="backslashreplace")


def substitute(stages: list[list[str]], name: str) -> list[list[str]]:
    return [
        [w.replace("%s", name).replace("%t", name + ".tmp") for w in stage]
        for stage in stages
    ]


def round_trip_applies(stages: list[list[str]]) -> bool:
    if len(stages) != 1:
        return False
    args = stages[0]
    return "%s" in args and not any(
        a in NO_ROUND_TRIP_FLAGS or a.split("=")[0] in NO_ROUND_TRIP_FLAGS
        for a in args
    )


def split_chunks(text: str) -> list[str]:
    """Splits like --split-input-file; each chunk keeps its line numbers by
    starting with as many empty lines as precede it in the file."""
    chunks, current, offset = [], [], 0
    lines = text.split("\n")
    for index, line in enumerate(lines):
        if SPLIT_RE.match(line):
            chunks.append("\n" * offset + "\n".join(current) + "\n")
            current, offset = [], index + 1
        else:
            current.append(line)
    chunks.append("\n" * offset + "\n".join(current))
    return chunks


def check_round_trip(
    runner: Runner, args: list[str], text: str, name: str, tmp: Path,
    printed: Outcome,
) -> list[str]:
    """Text -> bytecode -> text must print what text -> text prints (`printed`
    for a whole file; a split file is checked chunk by chunk). Returns the
    failures found, as messages."""
    split = SPLIT_FLAG in args
    args = [a for a in args if a != SPLIT_FLAG]
    chunks = split_chunks(text) if split else [text]
    failures = []
    for index, chunk in enumerate(chunks, 1):
        what = f"chunk {index}: " if split else ""
        cwd = tmp / f"chunk{index}"
        cwd.mkdir(parents=True)
        (cwd / name).write_text(chunk, encoding="utf-8", newline="")
        text_run = [TOOL_NAME] + [a.replace("%s", name) for a in args]
        if split:
            printed, shown = runner.run([text_run], cwd)
            if printed.crashed or printed.exit != 0:
                failures.append(
                    f"{what}fails on its own (exit {printed.exit}); does "
                    f"{TOOL_NAME} split on lines starting with '// -----'?\n"
                    f"  {shown}\n{indent(printed.stderr)}"
                )
                continue
        for version in BYTECODE_VERSIONS:
            bc = f"{name}.v{version}.zirbc"
            write = text_run + ["--emit-bytecode",
                                f"--emit-bytecode-version={version}", "-o", bc]
            written, shown = runner.run([write], cwd)
            if written.crashed or written.exit != 0:
                failures.append(
                    f"{what}writing bytecode v{version} failed (exit "
                    f"{written.exit})\n  {shown}\n{indent(written.stderr)}"
                )
                continue
            read = [TOOL_NAME, bc] + [a for a in args if a in PRINT_FLAGS]
            reread, shown = runner.run([read], cwd)
            if reread.exit != 0 or reread.stdout != printed.stdout:
                failures.append(
                    f"{what}text -> bytecode v{version} -> text differs from "
                    f"text -> text (exit {reread.exit})\n  {shown}\n"
                    + indent(reread.stderr)
                    + diff(printed.stdout, reread.stdout, "text -> text",
                           f"text -> bytecode v{version} -> text")
                )
    return failures


# --- one test -----------------------------------------------------------------


@dataclasses.dataclass
class Result:
    path: Path
    failures: list[str]
    notes: list[str]
    updated: bool = False

    @property
    def passed(self) -> bool:
        return not self.failures


def indent(text: str) -> str:
    return "".join("    " + line + "\n" for line in text.splitlines())


def diff_lines(text: str) -> list[str]:
    lines = text.split("\n")
    if lines[-1] == "":
        return lines[:-1]
    return lines + ["\\ No newline at end"]


def diff(expected: str, actual: str, a: str, b: str) -> str:
    lines = difflib.unified_diff(
        diff_lines(expected), diff_lines(actual), a, b, lineterm=""
    )
    return indent("\n".join(lines))


def compare(label: str, shown: str, want: Outcome, got: Outcome) -> str:
    report = [f"{label} does not match:\n  {shown}\n"]
    if got.exit != want.exit:
        report.append(f"    exit status {got.exit}, expected {want.exit}\n")
    for stream in ("stdout", "stderr"):
        if getattr(want, stream) != getattr(got, stream):
            report.append(diff(getattr(want, stream), getattr(got, stream),
                               f"expected {stream}", f"actual {stream}"))
    return "".join(report)


def run_test(path: Path, runner: Runner, options) -> Result:
    try:
        test = read_test(path)
    except (TestFormatError, UnicodeDecodeError) as e:
        return Result(path, [f"format error: {e}\n"], [])
    text = test.input
    if options.update and not text.endswith("\n"):
        text += "\n"  # the expected block must start on a line of its own
    failures, notes, actual = [], [], []
    with tempfile.TemporaryDirectory(prefix="zir-test-") as tmp_name:
        tmp = Path(tmp_name)
        (tmp / path.name).write_text(text, encoding="utf-8", newline="")
        for index, stages in enumerate(test.runs):
            label = f"RUN {index + 1}" if len(test.runs) > 1 else "RUN"
            outcome, shown = runner.run(substitute(stages, path.name), tmp)
            actual.append(outcome)
            notes.append(f"{label}: {shown}\n")
            if outcome.crashed:
                how = "timed out" if outcome.timed_out else f"crashed (exit {outcome.exit})"
                failures.append(f"{label} {how}\n  {shown}\n{indent(outcome.stderr)}")
                continue
            if not options.update and outcome.key() != test.expected[index].key():
                failures.append(compare(label, shown, test.expected[index], outcome))
            if options.bytecode and outcome.exit == 0 and round_trip_applies(stages):
                for failure in check_round_trip(
                    runner, stages[0][1:], text, path.name,
                    tmp / f"run{index + 1}", outcome,
                ):
                    failures.append(f"{label} bytecode round trip: {failure}")
    updated = False
    if options.update and not any(o.crashed for o in actual):
        if (text != test.input or not test.has_block
                or [o.key() for o in actual] != [o.key() for o in test.expected]):
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text + render_block(actual))
            updated = True
    return Result(path, failures, notes, updated)


# --- driver -------------------------------------------------------------------


def find_tests(root: Path, filters: list[str]) -> list[Path]:
    tests = sorted(p for p in root.rglob("*.zir") if p.is_file())
    if filters:
        patterns = [re.compile(f) for f in filters]
        tests = [
            p for p in tests
            if any(r.search(p.relative_to(root).as_posix()) for r in patterns)
        ]
    return tests


def default_tool() -> str:
    repo = Path(__file__).resolve().parents[2]
    return os.environ.get(
        "SHARD_TOOL", str(repo / "build" / "tools" / "shard-tool" / "shard-tool")
    )


def main() -> int:
    parser = argparse.ArgumentParser(
        description="Run the .zir tests through shard-tool (see docs/testing.md)."
    )
    parser.add_argument("--shard-tool", default=default_tool(),
                        help="the shard-tool binary (default: $SHARD_TOOL or "
                             "build/tools/shard-tool/shard-tool)")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent,
                        help="directory searched for **/*.zir (default: test/ir)")
    parser.add_argument("--filter", action="append", default=[], metavar="REGEX",
                        help="run only files whose path below the root matches; "
                             "may be repeated")
    parser.add_argument("--update", action="store_true",
                        help="rewrite each file's expected block with what the "
                             "runs print; review the result with git diff")
    parser.add_argument("--no-bytecode", dest="bytecode", action="store_false",
                        help="skip the bytecode round trip")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds one shard-tool command may take")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="show every command and every passing file")
    args = parser.parse_args()

    tool = Path(args.shard_tool)
    if not (tool.is_file() and os.access(tool, os.X_OK)):
        print(f"error: {TOOL_NAME} not found or not executable: {tool}",
              file=sys.stderr)
        return 2
    runner = Runner(str(tool.resolve()), args.timeout)
    root = args.root.resolve()
    tests = find_tests(root, args.filter)
    if not tests and args.filter:
        print(f"error: no .zir file under {root} matches {args.filter}",
              file=sys.stderr)
        return 2

    if args.bytecode:
        supported, why = runner.bytecode_supported()
        if not supported:
            print(f"bytecode round trip skipped: {TOOL_NAME} does not support "
                  f"--emit-bytecode yet ({why})")
            args.bytecode = False

    results = []
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = [
            pool.submit(run_test, p, runner, args)
            for p in tests
        ]
        for future in concurrent.futures.as_completed(futures):
            result = future.result()
            results.append(result)
            name = result.path.relative_to(root).as_posix()
            lines = result.failures + (result.notes if args.verbose else [])
            status = "PASS" if result.passed else "FAIL"
            if lines or not result.passed:
                print(f"{status} {name}\n" + "".join("  " + l for l in lines),
                      end="", flush=True)
            if result.updated:
                print(f"UPDATED {name}", flush=True)

    failed = sorted(r.path.relative_to(root).as_posix() for r in results
                    if not r.passed)
    if failed:
        print("failed:\n" + "".join(f"  {name}\n" for name in failed), end="")
    if args.update:
        print(f"{sum(r.updated for r in results)} files updated")
    print(f"{len(results) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
