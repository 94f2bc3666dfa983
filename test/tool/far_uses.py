#!/usr/bin/env python3
"""A text larger than the parser's progress step whose last ops use values
defined at its start, so that shard-tool reads names again from pages of a
mapped input it has let go (far_uses.py N > file)."""
import sys

n = int(sys.argv[1])
w = sys.stdout.write
w('func.func @far() -> (index, index, index) {\n')
for i in range(n):
    w(f'  %c{i} = arith.constant {i} : index\n')
w(f'  return %c0, %c1, %c{n // 2} : index, index, index\n}}\n')
# An error at the end, reported with a position, after the pages are gone.
w('func.func @bad() {\n  return %c0 : index\n}\n')
