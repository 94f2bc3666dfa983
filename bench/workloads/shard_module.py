#!/usr/bin/env python3
"""A large module of shard ops, for whole-process measurements.

    shard_module.py N   -> about N shard ops in about N / 11 small functions

Every kind of shard op appears: grids at the top, grid queries, shardings,
annotations, sharding queries, halo updates and the twelve collectives.
Results are named with hints that repeat across functions (so the printer
gives them suffixes), attribute values differ from function to function,
and every op keeps its own location.
"""
import sys

GRIDS = 64

QUERIES = """\
func.func @q{k}(%t: tensor<8x16xf32>, %h: i64) {{
  %gs:2 = shard.grid_shape @g{g} : index, index
  %pm:2 = shard.process_multi_index on @g{g} axes = [{a}, {b}] : index, index
  %pl = shard.process_linear_index on @g{g} : index
  %nb:2 = shard.neighbors_linear_indices on @g{g}[%pm#0, %pm#1] split_axes = [{a}] : index, index
  %s = shard.sharding @g{g} split_axes = [[0], [1]] halo_sizes = [{v}, %h, 1, 2] : !shard.sharding
  %sa = shard.shard %t to %s : tensor<8x16xf32>
  %sb = shard.shard %sa to %s annotate_for_users {{id = {k} : i64}} : tensor<8x16xf32>
  %gt = shard.get_sharding %sb : tensor<8x16xf32> -> !shard.sharding
  %sh:2 = shard.shard_shape dims = [8, {d}] sharding = %s device = [%pm#0, {a}] : index, index
  %u = shard.update_halo %sb on @g{g} split_axes = [[0], [1]] halo_sizes = [1, {v}, %h, 0] : tensor<8x16xf32>
  %o = shard.sharding @g{g} split_axes = [[0]] sharded_dims_offsets = [0, %h, {d}] : !shard.sharding
  return
}}
"""

COLLECTIVES = """\
func.func @c{k}(%t: tensor<2x3xf32>, %i8: tensor<4x6xi8>, %c: index) {{
  %ag = shard.all_gather %i8 on @g{g} grid_axes = [0] gather_axis = 0 : tensor<4x6xi8> -> tensor<8x6xi8>
  %ar = shard.all_reduce %t on @g{g} grid_axes = [{a}] reduction = max : tensor<2x3xf32> -> tensor<2x3xf32>
  %as = shard.all_slice %i8 on @g{g} grid_axes = [1] slice_axis = 0 : tensor<4x6xi8> -> tensor<2x6xi8>
  %aa = shard.all_to_all %i8 on @g{g} grid_axes = [0] split_axis = 0 concat_axis = 1 : tensor<4x6xi8> -> tensor<2x12xi8>
  %bc = shard.broadcast %t on @g{g} grid_axes = [0] root = [{r}] : (tensor<2x3xf32>) -> tensor<2x3xf32>
  %ga = shard.gather %t on @g{g} grid_axes = [0, 1] gather_axis = 1 root = [%c, {r}] : (tensor<2x3xf32>, index) -> tensor<2x12xf32>
  %rv = shard.recv %t on @g{g} grid_axes = [1] source = [{r}] : (tensor<2x3xf32>) -> tensor<2x3xf32>
  %rd = shard.reduce %t on @g{g} grid_axes = [1] root = [{r}] : (tensor<2x3xf32>) -> tensor<2x3xf32>
  %rs = shard.reduce_scatter %i8 on @g{g} grid_axes = [1] scatter_dim = 0 : tensor<4x6xi8> -> tensor<2x6xi8>
  %sc = shard.scatter %i8 on @g{g} grid_axes = [0] scatter_dim = 0 root = [{r}] : (tensor<4x6xi8>) -> tensor<2x6xi8>
  %sd = shard.send %t on @g{g} grid_axes = [0] destination = [{r}] {{tag = {k} : i32}} : (tensor<2x3xf32>) -> tensor<2x3xf32>
  %sf = shard.shift %t on @g{g} grid_axes = [0] shift_axis = 0 offset = {o} rotate : tensor<2x3xf32> -> tensor<2x3xf32>
  return
}}
"""


def main():
    n = int(sys.argv[1])
    w = sys.stdout.write
    for g in range(GRIDS):
        w(f'shard.grid @g{g}(shape = 2x2)\n')
    ops = GRIDS
    k = 0
    while ops < n:
        g = k % GRIDS
        a, b = (k % 2, 1 - k % 2)
        fields = dict(k=k, g=g, a=a, b=b, r=k % 2, v=k % 9, d=8 + k % 97,
                      o=k % 7 - 3)
        if k % 2 == 0:
            w(QUERIES.format(**fields))
            ops += 12
        else:
            w(COLLECTIVES.format(**fields))
            ops += 13
        k += 1


main()
