#!/usr/bin/env python3
"""Self time of a perf recording, grouped by the library folder that defines each symbol.

usage: bench/stage_profile.py OBJDIR PERF_DATA [TOP]

  perf record -e cpu-clock -F 2000 -o e2e.perf.data build/native/bench/bench_e2e_bench \\
      --benchmark_filter='BM_Burst/4000/3000/6/0/4/'
  bench/stage_profile.py build/native/CMakeFiles/mfnr_objects.dir e2e.perf.data 25

OBJDIR holds the library's object files (CMakeFiles/mfnr_objects.dir). The last
part is the caller's thread alone (the benchmark's main thread, which runs the
burst): its share of all samples and its own top functions, the serial part."""
import collections, os, re, subprocess, sys

objdir, data = sys.argv[1], sys.argv[2]
top = int(sys.argv[3]) if len(sys.argv) > 3 else 25
owner = {}
def norm(sym):
    sym = sym.replace('(anonymous namespace)::', '')
    while True:
        t = re.sub(r'<[^<>]*>', '', sym)
        if t == sym:
            break
        sym = t
    sym = sym.split('(')[0].strip()
    return sym.split(' ')[-1]
# The AVX2 copies of the kernel files sit beside the library's objects; some
# of their functions (x86-only forms) exist nowhere else.
objdirs = [objdir, os.path.join(os.path.dirname(os.path.normpath(objdir)), 'mfnr_kernels_avx2.dir')]
for base in objdirs:
  for root, _, files in os.walk(base):
    for f in files:
        if not f.endswith('.o'):
            continue
        path = os.path.join(root, f)
        folder = os.path.relpath(path, base).split(os.sep)[0]
        out = subprocess.run(['nm', '-C', '--defined-only', path], capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split(' ', 2)
            if len(parts) == 3 and parts[1] in ('t', 'T', 'W', 'w'):
                owner.setdefault(norm(parts[2]), folder)
rep = subprocess.run(['perf', 'report', '-i', data, '--no-children', '--sort', 'sym', '--stdio'],
                     capture_output=True, text=True).stdout
rows = []
for line in rep.splitlines():
    m = re.match(r'\s*([\d.]+)%\s+\[(.)\]\s+(.*)$', line)
    if m:
        rows.append((float(m.group(1)), m.group(2), m.group(3).strip()))
def stage(kind, sym):
    if kind == 'k':
        return 'kernel (faults, IPIs)'
    if norm(sym) in owner:
        return owner[norm(sym)]
    if 'testsupport' in sym or 'mersenne' in sym or 'stream_floor' in sym or 'normal_distribution' in sym:
        return 'bench setup'
    return 'libc/libm'
groups = collections.Counter()
for pct, kind, sym in rows:
    groups[stage(kind, sym)] += pct
setup = groups.pop('bench setup', 0.0)
total = sum(groups.values())
print(f'# self time by folder (bench setup {setup:.1f}% of samples left out; shares of the rest)')
for g, p in groups.most_common():
    print(f'{100 * p / total:6.1f}%  {g}')
print(f'\n# top {top} functions by self time (shares without bench setup)')
n = 0
for pct, kind, sym in rows:
    st = stage(kind, sym)
    if st == 'bench setup':
        continue
    print(f'{100 * pct / total:6.2f}%  {st:22s} {sym[:90]}')
    n += 1
    if n >= top:
        break

# The caller's thread: the process's main thread (thread id = process id).
first = subprocess.run(['perf', 'script', '-F', 'pid', '-i', data], capture_output=True, text=True).stdout.split()
if first:
    main = first[0].split('/')[0]
    rep = subprocess.run(['perf', 'report', '-i', data, '--no-children', '--sort', 'pid,sym', '--stdio'],
                         capture_output=True, text=True).stdout
    mine = []
    for line in rep.splitlines():
        m = re.match(r'\s*([\d.]+)%\s+(\d+):\S+\s+\[(.)\]\s+(.*)$', line)
        if m and m.group(2) == main:
            mine.append((float(m.group(1)), m.group(3), m.group(4).strip()))
    share = sum(p for p, _, _ in mine)
    print(f'\n# the caller\'s thread: {100 * share / (total + setup):.1f}% of all samples; its top functions '
          f'(shares of all samples)')
    for pct, kind, sym in mine[:12]:
        print(f'{100 * pct / (total + setup):6.2f}%  {stage(kind, sym):22s} {sym[:90]}')
