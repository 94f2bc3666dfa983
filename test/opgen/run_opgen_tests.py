#!/usr/bin/env python3
"""Tests of tools/shard-opgen: the files it writes for a small definitions
fixture (compared with golden copies, the fuzz dictionary among them) and
one broken fixture per rule of its checks.

    run_opgen_tests.py            run the tests
    run_opgen_tests.py --update   rewrite the golden copies; review them
                                  with git diff

Python standard library only.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OPGEN = os.path.join(ROOT, "tools", "shard-opgen", "shard_opgen.py")
FIXTURE = os.path.join(HERE, "fixture")
GOLDEN = os.path.join(HERE, "golden")
UPDATE = False


def opgen(*args):
    return subprocess.run([sys.executable, OPGEN, *args], capture_output=True,
                          text=True)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# One broken fixture per rule: (what breaks, file, text, replacement, the
# message expected). The replacement is made once, on text the fixture
# holds.
APPEND = object()
BROKEN = [
    ("an unused attribute check", "dialect.toml", APPEND,
     '[attr_constraints.string]\nsummary = "s"\npredicate = "true"\n',
     "attribute check string is unused"),
    ("an unused type check", "dialect.toml", APPEND,
     '[type_constraints.token]\nsummary = "t"\npredicate = "true"\n',
     "type check token is unused"),
    ("an enumerator name twice", "dialect.toml", 'name = "High"',
     'name = "Low"', "enum Level: a name is used twice"),
    ("an enumerator value twice", "dialect.toml", "value = 2", "value = 1",
     "enum Level: a value is used twice"),
    ("an enumerator keyword twice", "dialect.toml", 'keyword = "high"',
     'keyword = "low"', "enum Level: a keyword is used twice"),
    ("a default that names no enumerator", "widgets.toml", "Level::Low",
     "Level::Middle",
     "WidgetOp: the default of level names no enumerator of Level"),
    ("a trait twice", "widgets.toml", '"OpAsmOpInterface",',
     '"OpAsmOpInterface", "OpAsmOpInterface",',
     "WidgetOp: a trait is listed twice"),
    ("a derived trait listed", "widgets.toml", '"OpAsmOpInterface",',
     '"OpAsmOpInterface", "OpInvariants",',
     "WidgetOp: OpInvariants is derived from the definition; drop it"),
    ("a typed result without one result", "widgets.toml",
     '{ name = "count", type = "index" }',
     '{ name = "count", type = "index", variadic = true }',
     "WidgetCountOp: OneTypedResult is only for an op with one result"),
    ("the speculation traits apart", "widgets.toml",
     '"ConditionallySpeculatable", "AlwaysSpeculatableImplTrait",\n'
     '  "MemoryEffectOpInterface", "SameOperandsAndResultShape",',
     '"ConditionallySpeculatable", "SameOperandsAndResultShape",\n'
     '  "AlwaysSpeculatableImplTrait", "MemoryEffectOpInterface",',
     "WidgetOp: ConditionallySpeculatable, AlwaysSpeculatableImplTrait, "
     "MemoryEffectOpInterface go together, in this order"),
    ("a relation trait after a late interface", "widgets.toml",
     '"SameOperandsAndResultShape",\n  "OpAsmOpInterface",',
     '"OpAsmOpInterface",\n  "SameOperandsAndResultShape",',
     "WidgetOp: the relation traits come before OpAsmOpInterface"),
    ("type inference not last", "widgets.toml",
     '"InferTypeOpInterface",\n]',
     '"InferTypeOpInterface", "SameOperandsAndResultShape",\n]',
     "WidgetCountOp: InferTypeOpInterface comes last"),
    ("an unknown hook", "widgets.toml",
     'hooks = ["verifySymbolUses", "parse", "print"]',
     'hooks = ["verifySymbolUses", "parse", "print", "frobnicate"]',
     "WidgetOp: unknown hook frobnicate"),
    ("a generated hook written by hand", "widgets.toml",
     'hooks = ["verifySymbolUses", "parse", "print"]',
     'hooks = ["verifySymbolUses", "parse", "print", "getAsmResultNames"]',
     "WidgetOp: getAsmResultNames is generated and cannot also be written "
     "by hand"),
    ("a hook an interface needs missing", "widgets.toml",
     'hooks = ["verifySymbolUses", "parse", "print"]',
     'hooks = ["parse", "print"]',
     "WidgetOp: its interfaces need verifySymbolUses"),
    ("a hook without its interface", "widgets.toml",
     'hooks = ["inferReturnTypes"]',
     'hooks = ["inferReturnTypes", "verifySymbolUses"]',
     "WidgetCountOp: verifySymbolUses needs the matching interface"),
    ("a result name hint for no result", "widgets.toml",
     'result_names = { result = "widget" }',
     'result_names = { output = "widget" }',
     "WidgetOp: result_names names no result output"),
    ("failing inference without inference", "widgets.toml",
     'result_names = { result = "widget" }',
     'result_names = { result = "widget" }\ninference_can_fail = true',
     "WidgetOp: inference_can_fail is only for ops that infer result types"),
    ("an init operand that is no fixed operand", "widgets.toml",
     'result_names = { result = "widget" }',
     'result_names = { result = "widget" }\ndps_inits = "sizes"',
     "WidgetOp: dps_inits names no fixed operand sizes"),
    ("a relation over a missing value", "widgets.toml",
     'values = ["result", "input"]', 'values = ["result", "output"]',
     "WidgetOp: a relation names output, which is no single operand or "
     "result"),
    ("an op defined twice", "widgets.toml", 'mnemonic = "widget_count"',
     'mnemonic = "widget"', "an op class is defined twice"),
    ("a class name given", "widgets.toml", 'mnemonic = "widget"\n',
     'mnemonic = "widget"\nclass = "WidgetOp"\n',
     "WidgetOp: class is derived from the mnemonic; drop it"),
    ("a check number given", "dialect.toml", '[attr_constraints.level]\n',
     '[attr_constraints.level]\nnumber = 3\n',
     "check level: number is derived; drop it"),
    ("an unknown trait", "widgets.toml", '"OpAsmOpInterface",',
     '"OpAsmOpInterface", "Frobnicated",', "WidgetOp: unknown trait Frobnicated"),
    ("an unknown presence", "widgets.toml", 'presence = "required"',
     'presence = "sometimes"',
     "WidgetOp: attribute grid: presence must be one of required, "
     "defaulted, optional"),
    ("an op file without ops", "empty.toml", APPEND, "# nothing here\n",
     "empty.toml defines no op"),
]


class OpGenTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="opgen-test-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_fixture_output_matches_the_golden_copies(self):
        out = os.path.join(self.tmp, "out")
        result = opgen("--definitions", FIXTURE, "--output-dir", out,
                       "--fuzz-dict", os.path.join(out, "fuzz.dict"))
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = opgen("--definitions", FIXTURE, "--list-outputs")
        self.assertEqual(sorted(listed.stdout.split()),
                         sorted(set(os.listdir(out)) - {"fuzz.dict"}))
        if UPDATE:
            shutil.rmtree(GOLDEN, ignore_errors=True)
            shutil.copytree(out, GOLDEN)
        self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(GOLDEN)))
        for name in sorted(os.listdir(out)):
            with self.subTest(name):
                self.assertEqual(read(os.path.join(out, name)),
                                 read(os.path.join(GOLDEN, name)))

    def test_each_broken_rule_is_reported(self):
        for what, name, old, new, expected in BROKEN:
            with self.subTest(what):
                definitions = os.path.join(self.tmp, what.replace(" ", "-"))
                shutil.copytree(FIXTURE, definitions)
                path = os.path.join(definitions, name)
                text = read(path) if os.path.exists(path) else ""
                if old is APPEND:
                    text += "\n" + new
                else:
                    self.assertEqual(text.count(old), 1, old)
                    text = text.replace(old, new)
                write(path, text)
                result = opgen("--definitions", definitions, "--output-dir",
                               os.path.join(definitions, "out"))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"shard_opgen: {expected}", result.stderr)

if __name__ == "__main__":
    if "--update" in sys.argv:
        sys.argv.remove("--update")
        UPDATE = True
    unittest.main()
