#!/usr/bin/env python3
"""Whole-process speed and memory of shard-tool on a module of shard ops,
against the WebAssembly text assembler on the same number of instructions.

    vs-peer-shard.py PATH/TO/shard-tool [N] [--peer-workloads PATH] [--all]

N defaults to 1000000. The module comes from workloads/shard_module.py beside
this file (N shard ops in about N/10 small functions); the peer's input is
the `wat` workload of the shared workloads.py (N instructions), found with
--peer-workloads, else in shared/bench/ beside the repository or its parent.
Times are best of 5 runs each, interleaved so that machine noise falls on
every case alike; each is printed with its ratio to the peer (below 1 is
ahead) and the peak resident memory per op. By default only text -> text
runs; --all adds the three cases that read or write bytecode.
The peer is `wat2wasm` from the system's `wabt` package, installed when
missing (Debian, as root or with sudo).
"""
import argparse, os, shutil, subprocess, sys, tempfile, time


def run(cmd):
    t0 = time.perf_counter()
    pid = os.spawnvp(os.P_NOWAIT, cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    dt = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'failed: {" ".join(cmd)}')
    return dt, usage.ru_maxrss * 1024


def find_peer_workloads(given, here):
    if given:
        return given
    repo = os.path.dirname(here)
    for base in (repo, os.path.dirname(repo), os.path.dirname(os.path.dirname(repo)), '/work'):
        path = os.path.join(base, 'shared', 'bench', 'workloads.py')
        if os.path.exists(path):
            return path
    sys.exit('cannot find shared/bench/workloads.py; pass --peer-workloads')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('tool')
    ap.add_argument('n', nargs='?', type=int, default=1_000_000)
    ap.add_argument('--peer-workloads')
    ap.add_argument('--all', action='store_true')
    ap.add_argument('--runs', type=int, default=5)
    args = ap.parse_args()
    tool, n = os.path.abspath(args.tool), args.n
    if not shutil.which('wat2wasm'):
        sudo = [] if os.geteuid() == 0 else ['sudo', '-n']
        subprocess.run(sudo + ['apt-get', 'install', '-y', '-q', 'wabt'], check=True,
                       stdin=subprocess.DEVNULL)
    here = os.path.dirname(os.path.abspath(__file__))
    peer_workloads = find_peer_workloads(args.peer_workloads, here)
    d = tempfile.mkdtemp()
    try:
        zir, zbc, wat = (os.path.join(d, f) for f in ('in.zir', 'in.zbc', 'in.wat'))
        with open(zir, 'w') as f:
            subprocess.run([sys.executable, os.path.join(here, 'workloads', 'shard_module.py'),
                            str(n)], stdout=f, check=True)
        with open(wat, 'w') as f:
            subprocess.run([sys.executable, peer_workloads, 'wat', str(n)], stdout=f, check=True)
        out = os.path.join(d, 'out')
        cases = {'text -> text': [tool, zir, '-o', out]}
        if args.all:
            run([tool, '--emit-bytecode', zir, '-o', zbc])
            cases.update({
                'text -> bytecode': [tool, '--emit-bytecode', zir, '-o', out],
                'bytecode -> text': [tool, zbc, '-o', out],
                'bytecode -> bytecode': [tool, '--emit-bytecode', zbc, '-o', out],
            })
        cases['peer (wat2wasm)'] = ['wat2wasm', wat, '-o', out]
        best = {k: (float('inf'), 0) for k in cases}
        for _ in range(args.runs):
            for k, cmd in cases.items():
                t, rss = run(cmd)
                if t < best[k][0]:
                    best[k] = (t, rss)
        peer = best['peer (wat2wasm)'][0]
        print(f'{n} shard ops; best of {args.runs} runs each, interleaved')
        print(f'{"case":<22}{"seconds":>9}{"vs peer":>9}{"peak B/op":>11}')
        for k, (t, rss) in best.items():
            print(f'{k:<22}{t:>9.3f}{t / peer:>9.2f}{rss / n:>11.0f}')
    finally:
        shutil.rmtree(d)


main()
