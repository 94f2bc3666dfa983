#!/usr/bin/env python3
"""Generates the C++ of the shard dialect's ops from lib/shard/definitions.

    shard_opgen.py --definitions DIR --output-dir DIR
    shard_opgen.py --definitions DIR --check

The first form checks the definitions and writes ShardOps.h.inc (op
classes, adaptors and properties records), ShardOps.cpp.inc (their members
and the shared constraint checks) and ShardOpsRegistration.inc (the op
classes in registration order). A file whose text would not change is left alone,
so that rebuilds stay incremental. The second form only checks the
definitions and reports every problem found.

Python standard library only.
"""

import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

import argparse  # noqa: E402
import os  # noqa: E402

import enums  # noqa: E402
import files  # noqa: E402
import fuzzdict  # noqa: E402
from checks import check  # noqa: E402
from model import DefinitionError, load  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Generates the C++ of the shard dialect's ops.")
    parser.add_argument("--definitions", required=True,
                        help="the directory of the .toml definitions")
    parser.add_argument("--output-dir", help="where the .inc files go")
    parser.add_argument("--fuzz-dict",
                        help="also write the fuzz dictionary to this path")
    parser.add_argument("--check", action="store_true",
                        help="only check the definitions")
    args = parser.parse_args(argv)
    if not (args.check or args.output_dir or args.fuzz_dict):
        parser.error("give --output-dir, --fuzz-dict or --check")

    try:
        model = load(args.definitions)
    except (DefinitionError, OSError) as e:
        print(f"shard_opgen: {e}", file=sys.stderr)
        return 1
    problems = check(model)
    for problem in problems:
        print(f"shard_opgen: {problem}", file=sys.stderr)
    if problems:
        return 1
    if args.check:
        print(f"shard_opgen: the {len(model.ops)} ops, "
              f"{len(model.attr_constraints)} attribute checks and "
              f"{len(model.type_constraints)} type checks are consistent")
        return 0

    ops = model.ops
    outputs = {"ShardOps.h.inc": files.header(model, ops),
               "ShardOps.cpp.inc": files.source(model, ops),
               "ShardOpsRegistration.inc": files.registration(ops),
               "ShardEnums.h.inc": enums.enum_header(model),
               "ShardEnums.cpp.inc": enums.enum_source(model)}
    if args.output_dir:
        os.makedirs(args.output_dir, exist_ok=True)
        for name, text in outputs.items():
            write_if_changed(os.path.join(args.output_dir, name), text)
    if args.fuzz_dict:
        write_if_changed(args.fuzz_dict, fuzzdict.fuzz_dictionary(model))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
