#!/usr/bin/env python3
"""A large module made of every kind of shard op, for whole-process runs.

    shard_module.py N [--no-locations] > shards.zir

Writes one module of exactly N shard ops: a few `shard.grid` ops at the top
and the rest in about N/10 small functions of ten ops each. The bodies walk
through every other kind of shard op in turn (the grid queries, the sharding
ops and the twelve collectives), so each function holds a different mix.
Results are named with hints that repeat in every function, attribute values
differ from op to op (axes, halo sizes, offsets, roots, tags), tensor values
flow from op to op, and every few ops carry an explicit `loc(...)` from a
second file beside the positions the parser records. The output verifies.
"""
import sys

GRIDS = 8           # module-level grids, all 2x4 so that every type works
OPS_PER_FUNC = 10
T = 'tensor<4x8xf32>'


class Body:
    """The state of one function body while its ops are written."""

    def __init__(self, grid, seq):
        self.grid = grid      # symbol of the grid the ops of this body use
        self.seq = seq        # global op number, for distinct attributes
        self.cur = '%t'       # latest value of type T
        self.sharding = '%s'  # latest !shard.sharding value
        self.idx = ['%i', '%j']
        self.used = {}

    def name(self, hint):
        n = self.used.get(hint, 0)
        self.used[hint] = n + 1
        return f'%{hint}' if n == 0 else f'%{hint}{n}'


def k_grid_shape(b, n):
    r = b.name('shape')
    if n % 2:
        return f'{r}:2 = shard.grid_shape {b.grid} : index, index', None
    b.idx[0] = r
    return f'{r} = shard.grid_shape {b.grid} axes = [{n % 2}] : index', None


def k_process_multi_index(b, n):
    r = b.name('pos')
    b.idx = [f'{r}#0', f'{r}#1']
    return f'{r}:2 = shard.process_multi_index on {b.grid} : index, index', None


def k_process_linear_index(b, n):
    r = b.name('rank')
    b.idx[1] = r
    return f'{r} = shard.process_linear_index on {b.grid} : index', None


def k_neighbors(b, n):
    r = b.name('nbr')
    return (f'{r}:2 = shard.neighbors_linear_indices on {b.grid}'
            f'[{b.idx[0]}, {b.idx[1]}] split_axes = [{n % 2}] : index, index'), None


def k_sharding(b, n):
    r = b.name('sharding')
    b.sharding = r
    form = n % 3
    if form == 0:
        clause = f' halo_sizes = [{n % 5}, {n % 3}, {n % 7}, %h]'
    elif form == 1:
        clause = f' sharded_dims_offsets = [0, {1 + n % 3}, 4, 0, 2, {3 + n % 3}, 6, 8]'
    else:
        clause = ''
    return (f'{r} = shard.sharding {b.grid} split_axes = [[0], [1]]{clause}'
            ' : !shard.sharding'), None


def k_shard(b, n):
    r = b.name('annotated')
    users = ' annotate_for_users' if n % 2 else ''
    line = f'{r} = shard.shard {b.cur} to {b.sharding}{users} : {T}'
    b.cur = r
    return line, None


def k_get_sharding(b, n):
    r = b.name('sharding')
    b.sharding = r
    return f'{r} = shard.get_sharding {b.cur} : {T} -> !shard.sharding', None


def k_shard_shape(b, n):
    r = b.name('local')
    return (f'{r}:2 = shard.shard_shape dims = [4, {8 + n % 100}] sharding = '
            f'{b.sharding} device = [{b.idx[0]}, {b.idx[1]}] : index, index'), None


def k_update_halo(b, n):
    r = b.name('haloed')
    line = (f'{r} = shard.update_halo {b.cur} on {b.grid} split_axes = [[0], [1]]'
            f' halo_sizes = [{n % 3}, {n % 2}, {n % 5}, %h] : {T}')
    b.cur = r
    return line, None


def k_all_gather(b, n):
    r = b.name('gathered')
    if n % 2:
        return (f'{r} = shard.all_gather {b.cur} on {b.grid} grid_axes = [0] '
                f'gather_axis = 0 : {T} -> tensor<8x8xf32>'), None
    return (f'{r} = shard.all_gather {b.cur} on {b.grid} grid_axes = [1] '
            f'gather_axis = 1 : {T} -> tensor<4x32xf32>'), None


REDUCTIONS = ['sum', 'max', 'min', 'product']


def k_all_reduce(b, n):
    r = b.name('reduced')
    line = (f'{r} = shard.all_reduce {b.cur} on {b.grid} grid_axes = [{n % 2}] '
            f'reduction = {REDUCTIONS[n % 4]} : {T} -> {T}')
    b.cur = r
    return line, None


def k_all_slice(b, n):
    r = b.name('sliced')
    if n % 2:
        return (f'{r} = shard.all_slice {b.cur} on {b.grid} grid_axes = [1] '
                f'slice_axis = 0 : {T} -> tensor<1x8xf32>'), None
    return (f'{r} = shard.all_slice {b.cur} on {b.grid} grid_axes = [0] '
            f'slice_axis = 1 : {T} -> tensor<4x4xf32>'), None


def k_all_to_all(b, n):
    r = b.name('exchanged')
    return (f'{r} = shard.all_to_all {b.cur} on {b.grid} grid_axes = [0] '
            f'split_axis = 0 concat_axis = 1 : {T} -> tensor<2x16xf32>'), None


def k_broadcast(b, n):
    r = b.name('bcast')
    root = f'{n % 2}' if n % 3 else b.idx[0]
    types = f'({T})' if n % 3 else f'({T}, index)'
    line = (f'{r} = shard.broadcast {b.cur} on {b.grid} grid_axes = [0] '
            f'root = [{root}] : {types} -> {T}')
    b.cur = r
    return line, None


def k_gather(b, n):
    r = b.name('gathered')
    return (f'{r} = shard.gather {b.cur} on {b.grid} grid_axes = [0] gather_axis = 0 '
            f'root = [{n % 2}] : ({T}) -> tensor<8x8xf32>'), None


def k_recv(b, n):
    r = b.name('received')
    line = (f'{r} = shard.recv {b.cur} on {b.grid} grid_axes = [1] '
            f'source = [{n % 4}] : ({T}) -> {T}')
    b.cur = r
    return line, None


def k_reduce(b, n):
    r = b.name('reduced')
    line = (f'{r} = shard.reduce {b.cur} on {b.grid} grid_axes = [1] '
            f'reduction = {REDUCTIONS[n % 4]} root = [{n % 4}] : ({T}) -> {T}')
    b.cur = r
    return line, None


def k_reduce_scatter(b, n):
    r = b.name('scattered')
    return (f'{r} = shard.reduce_scatter {b.cur} on {b.grid} grid_axes = [1] '
            f'scatter_dim = 0 : {T} -> tensor<1x8xf32>'), None


def k_scatter(b, n):
    r = b.name('scattered')
    return (f'{r} = shard.scatter {b.cur} on {b.grid} grid_axes = [0] scatter_dim = 0 '
            f'root = [{n % 2}] : ({T}) -> tensor<2x8xf32>'), None


def k_send(b, n):
    r = b.name('sent')
    line = (f'{r} = shard.send {b.cur} on {b.grid} grid_axes = [0] destination = '
            f'[{(n + 1) % 2}] {{tag = {n} : i32}} : ({T}) -> {T}')
    b.cur = r
    return line, None


def k_shift(b, n):
    r = b.name('shifted')
    rotate = ' rotate' if n % 2 else ''
    line = (f'{r} = shard.shift {b.cur} on {b.grid} grid_axes = [0] shift_axis = 0 '
            f'offset = {n % 1000 - 500}{rotate} : {T} -> {T}')
    b.cur = r
    return line, None


# Every kind of op a function body can hold, walked through in turn.
KINDS = [
    k_grid_shape, k_process_multi_index, k_sharding, k_shard, k_all_gather,
    k_process_linear_index, k_all_reduce, k_get_sharding, k_all_slice,
    k_neighbors, k_all_to_all, k_shard_shape, k_broadcast, k_update_halo,
    k_gather, k_recv, k_reduce, k_reduce_scatter, k_scatter, k_send, k_shift,
]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    locations = '--no-locations' not in sys.argv[1:]
    if len(args) != 1:
        sys.exit('usage: shard_module.py N [--no-locations]')
    n = int(args[0])
    if n < GRIDS + 1:
        sys.exit(f'N must be at least {GRIDS + 1}')
    out = []
    w = out.append
    for g in range(GRIDS):
        w(f'shard.grid @grid{g}(shape = 2x4) {{id = {g}}}\n')
    remaining = n - GRIDS
    seq = 0
    func = 0
    while remaining > 0:
        count = min(OPS_PER_FUNC, remaining)
        b = Body(f'@grid{func % GRIDS}', seq)
        w(f'func.func @part{func}(%t: {T}, %s: !shard.sharding, %i: index, '
          f'%j: index, %h: i64) -> {T} {{\n')
        for _ in range(count):
            line, _ = KINDS[seq % len(KINDS)](b, seq)
            if locations and seq % 4 == 0:
                line += f' loc("model.py":{seq // 4 + 1}:{seq % 80 + 1})'
            w(f'  {line}\n')
            seq += 1
        w(f'  return {b.cur} : {T}\n}}\n')
        remaining -= count
        func += 1
        if len(out) > 4096:
            sys.stdout.write(''.join(out))
            out.clear()
    sys.stdout.write(''.join(out))


main()
