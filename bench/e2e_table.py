#!/usr/bin/env python3
"""Markdown table of bench_e2e_bench results (Google Benchmark JSON output).

usage: bench/e2e_table.py RESULT.json [BEFORE.json]
  build/native/bench/bench_e2e_bench --benchmark_repetitions=3 \\
      --benchmark_out=after.json --benchmark_out_format=json
Of repeated runs of a row, the one with the shortest burst time is shown (on a
shared machine the others mostly measure the load). With BEFORE.json, each row
also shows the earlier burst time and the speed-up."""
import json, sys


def load(path):
    rows = {}
    for b in json.load(open(path))['benchmarks']:
        if b.get('run_type', 'iteration') != 'iteration':
            continue
        if not b['name'].startswith('BM_Burst/'):
            continue
        key = tuple(int(x) for x in b['name'].split('/')[1:6])
        if key not in rows or b['burst_ms'] < rows[key]['burst_ms']:
            rows[key] = b
    return rows


after = load(sys.argv[1])
before = load(sys.argv[2]) if len(sys.argv) > 2 else {}
cols = ['size', 'frames', 'mode', 'threads', 'burst ms']
if before:
    cols += ['before ms', 'speed-up']
cols += ['CPU ms']
if before:
    cols += ['before CPU ms']
cols += ['select', 'align', 'merge', 'post', 'CPU % align / merge / post', 'busy cores (align / merge / post)',
         'sys %', 'floor 1T / 4T ms', '× floor 1T', '× floor 4T', 'peak MiB', 'estimate MiB', 'kernels']
print('| ' + ' | '.join(cols) + ' |')
print('|' + '---|' * len(cols))
for key in sorted(after, key=lambda k: (-k[0], k[2], k[3], k[4])):
    b = after[key]
    w, h, n, mode, threads = key
    r = [f'{w} × {h}', str(n), str(mode), str(threads), f"{b['burst_ms']:.0f}"]
    if before:
        old = before.get(key)
        r += [f"{old['burst_ms']:.0f}" if old else '-', f"{old['burst_ms'] / b['burst_ms']:.2f}" if old else '-']
    r += [f"{b['cpu_ms']:.0f}" if 'cpu_ms' in b else f"{b['busy_cores'] * b['burst_ms']:.0f}"]
    if before:
        r += [f"{old['busy_cores'] * old['burst_ms']:.0f}" if old else '-']
    r += [f"{b['select_ms']:.1f}", f"{b['align_ms']:.0f}", f"{b['merge_ms']:.0f}", f"{b['post_ms']:.0f}",
          f"{b['align_cpu_pct']:.0f} / {b['merge_cpu_pct']:.0f} / {b['post_cpu_pct']:.0f}",
          f"{b['busy_cores']:.2f} ({b['align_cores']:.2f} / {b['merge_cores']:.2f} / {b['post_cores']:.2f})",
          f"{b['sys_pct']:.1f}", f"{b['floor1_ms']:.1f} / {b['floor4_ms']:.1f}", f"{b['x_floor1']:.0f}",
          f"{b['x_floor4']:.0f}", f"{b['peak_MiB']:.0f}", f"{b['estimate_MiB']:.0f}",
          b.get('label', '').replace('kernels=', '')]
    print('| ' + ' | '.join(r) + ' |')
