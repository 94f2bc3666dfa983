#!/usr/bin/env python3
"""Generates the C++ of the shard dialect from lib/shard/definitions.

    shard_opgen.py --definitions DIR [--output-dir DIR] [--fuzz-dict FILE]
    shard_opgen.py --definitions DIR --check
    shard_opgen.py --definitions DIR --list-outputs

The first form checks the definitions and writes, into the output
directory, for each op file (grid.toml: GridOps) <Unit>.h.inc (its op
classes, adaptors and properties records) and <Unit>.cpp.inc (their members
and the shared constraint checks they use), ShardOps.h.inc (which includes
every <Unit>.h.inc), ShardOpsRegistration.inc (every op class in
registration order) and ShardEnums.h.inc / ShardEnums.cpp.inc
(the enumerations with their keyword functions); with --fuzz-dict it also
writes the text fuzzer's dictionary. A file whose text would not change is
left alone, so that rebuilds stay incremental. The second form only checks
the definitions and reports every problem found; the third names the files
the first writes into the output directory, one a line.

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
from model import DefinitionError, load, op_files, unit_name  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


FIXED_OUTPUTS = ("ShardOps.h.inc", "ShardOpsRegistration.inc",
                 "ShardEnums.h.inc", "ShardEnums.cpp.inc")


def output_names(definitions):
    """The names of the files written into the output directory."""
    return [f"{unit_name(source)}{suffix}" for source in op_files(definitions)
            for suffix in (".h.inc", ".cpp.inc")] + list(FIXED_OUTPUTS)


def files_of(model, definitions):
    """Every file written into the output directory, by name, with its
    text."""
    outputs = {}
    for source in op_files(definitions):
        unit = unit_name(source)
        ops = [op for op in model.ops if op.source == source]
        if not ops:
            raise DefinitionError(f"{source} defines no op")
        outputs[f"{unit}.h.inc"] = files.header(model, unit, ops)
        outputs[f"{unit}.cpp.inc"] = files.source(model, unit, ops)
    outputs["ShardOps.h.inc"] = files.umbrella(
        [unit_name(source) for source in op_files(definitions)])
    outputs["ShardOpsRegistration.inc"] = files.registration(model.ops)
    outputs["ShardEnums.h.inc"] = enums.enum_header(model)
    outputs["ShardEnums.cpp.inc"] = enums.enum_source(model)
    return outputs


def main(argv):
    parser = argparse.ArgumentParser(
        description="Generates the C++ of the shard dialect's ops.")
    parser.add_argument("--definitions", required=True,
                        help="the directory of the .toml definitions")
    parser.add_argument("--output-dir", help="where the .inc files go")
    parser.add_argument("--fuzz-dict",
                        help="also write the fuzz dictionary to this path")
    parser.add_argument("--list-outputs", action="store_true",
                        help="name the files written into the output "
                        "directory")
    parser.add_argument("--check", action="store_true",
                        help="only check the definitions")
    args = parser.parse_args(argv)
    if not (args.check or args.output_dir or args.fuzz_dict or
            args.list_outputs):
        parser.error("give --output-dir, --fuzz-dict, --check or "
                     "--list-outputs")

    try:
        if args.list_outputs:
            print("\n".join(output_names(args.definitions)))
            return 0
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

    try:
        outputs = files_of(model, args.definitions)
    except DefinitionError as e:
        print(f"shard_opgen: {e}", file=sys.stderr)
        return 1
    if args.output_dir:
        os.makedirs(args.output_dir, exist_ok=True)
        for name, text in outputs.items():
            write_if_changed(os.path.join(args.output_dir, name), text)
    if args.fuzz_dict:
        write_if_changed(args.fuzz_dict, fuzzdict.fuzz_dictionary(model))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
