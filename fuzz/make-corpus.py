#!/usr/bin/env python3
"""Regenerates the fuzz seed corpus from test/ir/ and examples/.

    fuzz/make-corpus.py [--shard-tool PATH]

- fuzz/corpus/text-fuzzer/: every chunk (cut at `// -----` lines) of every
  .zir file, without its expected-output block, RUN lines and other
  whole-line comments; one file per distinct chunk.
- fuzz/corpus/bytecode-fuzzer/: each of those chunks that shard-tool reads,
  written as bytecode at every version it writes (5 and 6), unverified so that
  IR the verifier rejects is a seed too.

The old seeds are removed first, so the corpus is exactly what the tests hold
now. shard-tool defaults to $SHARD_TOOL, else build/tools/shard-tool/shard-tool.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
SOURCES = [ROOT / "test" / "ir", ROOT / "examples"]
BYTECODE_VERSIONS = (5, 6)


def chunks(path):
    """The input chunks of a .zir file, comment lines dropped."""
    lines = []
    for line in path.read_text().splitlines():
        if line.startswith("// ===="):
            break  # the expected-output block runs to the end
        lines.append(line)
    chunk = []
    for line in lines + ["// -----"]:
        if line.startswith("// -----"):
            text = "\n".join(chunk).strip("\n")
            if text:
                yield text + "\n"
            chunk = []
        elif not line.lstrip().startswith("//"):
            chunk.append(line.rstrip())


def write_seeds(directory, seeds):
    directory.mkdir(parents=True, exist_ok=True)
    for old in directory.iterdir():
        old.unlink()
    for name, data in seeds:
        (directory / name).write_bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--shard-tool",
        default=os.environ.get(
            "SHARD_TOOL", str(ROOT / "build" / "tools" / "shard-tool" / "shard-tool")
        ),
    )
    args = parser.parse_args()
    if not os.access(args.shard_tool, os.X_OK):
        sys.exit(f"make-corpus: no shard-tool at {args.shard_tool}; build first")

    text_seeds, seen = [], set()
    for source in SOURCES:
        for path in sorted(source.rglob("*.zir")):
            stem = "-".join(path.relative_to(source).with_suffix("").parts)
            if source.name == "examples":
                stem = "example-" + stem
            for index, text in enumerate(chunks(path)):
                data = text.encode()
                if data in seen:
                    continue
                seen.add(data)
                text_seeds.append((f"{stem}-{index}.zir", data))

    bytecode_seeds = []
    with tempfile.TemporaryDirectory() as scratch:
        output = Path(scratch) / "seed.zirbc"
        for name, data in text_seeds:
            for version in BYTECODE_VERSIONS:
                run = subprocess.run(
                    [args.shard_tool, "-", "--no-verify", "--emit-bytecode",
                     f"--emit-bytecode-version={version}", "-o", str(output)],
                    input=data, capture_output=True)
                if run.returncode != 0:
                    break  # the text does not parse: no bytecode seed
                stem = name[: -len(".zir")]
                bytecode_seeds.append(
                    (f"{stem}.v{version}.zirbc", output.read_bytes()))

    write_seeds(CORPUS / "text-fuzzer", text_seeds)
    write_seeds(CORPUS / "bytecode-fuzzer", bytecode_seeds)
    total = sum(len(d) for _, d in text_seeds + bytecode_seeds)
    print(f"make-corpus: {len(text_seeds)} text seeds, "
          f"{len(bytecode_seeds)} bytecode seeds, {total} bytes")


if __name__ == "__main__":
    main()
