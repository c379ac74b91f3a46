#!/usr/bin/env python3
"""Measures tamrix-core: echo throughput, CPU time and peak RSS beside a simdjson pipeline for each
input, on all cores, on four and on two, from a file and through a pipe; jq beside it on the first
input; start-up beside cat; memory and latency under load. Prints the load average at the start
and at the end.

Usage: measure.py [--baseline TAMRIX_CORE] TAMRIX_CORE SIMDJSON_ECHO --input LABEL FILE
                  [--input LABEL FILE ...]
  --baseline         a second tamrix-core measured beside the first, interleaved, in every table
  TAMRIX_BENCH_RUNS  runs of each echo measurement (default 5)
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

STARTUP_RUNS = 200
SLEEPERS = 100_000
JQ_FILTER = '{id, jsonrpc:"2.0", result:.params}'

# The aims for every tamrix-core row, against the reference's row of the same table.
AIM_THROUGHPUT = 1.0  # at least this share of the reference's throughput
AIM_CPU = 1.0  # at most this share of the reference's CPU time
AIM_RSS_MB = 16.0  # peak RSS under this, in every run
AIM_STARTUP = 1.3  # exec to first reply under this share of cat's
AIM_SLEEPER_BYTES = 2048  # RSS per core.sleep in flight under this
AIM_SLEEPERS_S = 2.5  # all of them answered within this

REFERENCE = 'simdjson echo'
PIPE_CAT = 'cat'
CORE_SETS = (('all cores', []), ('taskset -c 0-3', ['taskset', '-c', '0-3']),
             ('taskset -c 0,1', ['taskset', '-c', '0,1']))


def load_average(when):
    one, five, fifteen = os.getloadavg()
    print(f'load average {when}: {one:.2f} {five:.2f} {fifteen:.2f}', flush=True)
    if one >= 1:
        print(f'  warning: load average {one:.2f} (1 or more): other work shares the machine,'
              ' wall times are noisy; prefer the CPU columns', flush=True)


def timed_run(argv, path, pipe=False):
    """Runs argv with path on stdin and stdout to /dev/null: (seconds, CPU seconds, peak RSS in
    bytes). The peak comes from /usr/bin/time: a child of this script would report at least the
    script's own peak, which Linux carries over through fork and exec. With pipe, stdin is a pipe
    that cat fills from path; cat's own CPU time is not counted."""
    with open(path, 'rb') as stdin, tempfile.NamedTemporaryFile('r') as report:
        start = time.perf_counter()
        cat = subprocess.Popen(['cat'], stdin=stdin, stdout=subprocess.PIPE) if pipe else None
        child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', report.name] + argv,
                                 stdin=cat.stdout if cat else stdin, stdout=subprocess.DEVNULL)
        if cat:
            cat.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        if cat:
            cat.wait()
        peak_kb = int(report.read().split()[-1])
    if status != 0:
        sys.exit(f'{" ".join(argv)} ended with status {status}')
    return elapsed, usage.ru_utime + usage.ru_stime, peak_kb * 1024


def replies(argv, path, digest):
    """How many lines argv writes for path, from a separate, untimed run, and with digest a
    digest of those lines that does not depend on their order (workers may answer out of
    order), else None."""
    count = 0
    total = 0
    rest = b''
    with open(path, 'rb') as stdin:
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE)
        for chunk in iter(lambda: child.stdout.read(1 << 20), b''):
            count += chunk.count(b'\n')
            if digest:
                lines = (rest + chunk).split(b'\n')
                rest = lines.pop()
                for line in lines:
                    total += int.from_bytes(hashlib.blake2b(line, digest_size=16).digest(), 'little')
        if child.wait() != 0:
            sys.exit(f'{argv[0]} ended with status {child.returncode}')
    if digest and rest:
        total += int.from_bytes(hashlib.blake2b(rest, digest_size=16).digest(), 'little')
    return count, total % (1 << 128) if digest else None


def check_replies(programs, path):
    """Exits unless every program answers each request of path; with two tamrix-cores, says
    whether they wrote the same reply lines."""
    with open(path, 'rb') as lines:
        requests = sum(chunk.count(b'\n') for chunk in iter(lambda: lines.read(1 << 20), b''))
    cores = [name for name, _ in programs if name != REFERENCE]
    digests = {}
    for name, argv in programs:
        count, digest = replies(argv, path, digest=name in cores and len(cores) > 1)
        if count != requests:
            sys.exit(f'{name} answered {count} of {requests} requests of {path}')
        if digest is not None:
            digests[name] = digest
    print(f'  replies: {", ".join(name for name, _ in programs)} answered all {requests} requests')
    if digests:
        same = len(set(digests.values())) == 1
        print(f'  replies: {" and ".join(digests)} wrote '
              f'{"the same lines" if same else "DIFFERENT lines"} (order aside)')
    return requests


def table_programs(programs, pipe):
    return programs + [(PIPE_CAT, ['cat'])] if pipe else programs


def measure_input(label, path, programs, runs):
    """Runs every program of every table of one input `runs` times, round after round, so that
    all of them see the same changes of load, and prints one table per core set and stdin."""
    size = os.path.getsize(path)
    mb = size / 1e6
    print(f'{label}: {path}, {mb:.0f} MB', flush=True)
    requests = check_replies(programs, path)
    load_average(f'before the {label} tables')
    tables = [(cores_name, prefix, pipe) for pipe in (False, True) for cores_name, prefix in CORE_SETS]
    results = {}
    for _ in range(runs):
        for cores_name, prefix, pipe in tables:
            for name, argv in table_programs(programs, pipe):
                results.setdefault((cores_name, pipe, name), []).append(
                    timed_run(prefix + argv, path, pipe))
    misses = []
    for cores_name, _, pipe in tables:
        stdin = 'through a pipe, cat FILE | prog' if pipe else 'from a file'
        print(f'echo, {label}, {mb:.0f} MB, {requests} requests, {cores_name}, {stdin};'
              f' min / median of {runs}:')
        print(f'  {"":14} {"wall s":>15} {"MB/s":>15} {"CPU s":>13} {"peak RSS MB":>13}'
              f'  against {REFERENCE}')
        print(f'  {"":14} {"min":>7} {"median":>7} {"best":>7} {"median":>7} {"min":>6} {"median":>6}'
              f' {"median":>6} {"max":>6}')
        reference = results[(cores_name, pipe, REFERENCE)]
        ref_wall = statistics.median(r[0] for r in reference)
        ref_cpu = statistics.median(r[1] for r in reference)
        for name, _ in table_programs(programs, pipe):
            rows = results[(cores_name, pipe, name)]
            wall = sorted(r[0] for r in rows)
            cpu = sorted(r[1] for r in rows)
            rss = sorted(r[2] / 1e6 for r in rows)
            median_wall = statistics.median(wall)
            median_cpu = statistics.median(cpu)
            line = (f'  {name:14} {wall[0]:7.3f} {median_wall:7.3f} {mb / wall[0]:7.0f}'
                    f' {mb / median_wall:7.0f} {cpu[0]:6.2f} {median_cpu:6.2f}'
                    f' {statistics.median(rss):6.1f} {rss[-1]:6.1f}')
            if name != REFERENCE:
                throughput = ref_wall / median_wall
                cpu_share = median_cpu / ref_cpu
                line += f'  {throughput:4.2f}x throughput, {cpu_share:4.2f}x CPU'
                if name != PIPE_CAT:
                    missed = [what for what, ok in (('throughput', throughput >= AIM_THROUGHPUT),
                                                    ('CPU', cpu_share <= AIM_CPU),
                                                    ('RSS', rss[-1] < AIM_RSS_MB)) if not ok]
                    line += f'  {"MISSES " + ", ".join(missed) if missed else "meets the aims"}'
                    misses += [f'{name}: {label}, {cores_name}, {stdin}: {", ".join(missed)}'] if missed else []
            print(line)
    print(f'  (aims for tamrix-core: at least {AIM_THROUGHPUT:.1f}x the throughput, at most'
          f' {AIM_CPU:.1f}x the CPU, peak RSS under {AIM_RSS_MB:.0f} MB in every run; CPU through'
          ' a pipe is the consumer\'s alone; taskset binds the consumer only)', flush=True)
    all_cores = results[('all cores', False, 'tamrix-core')]
    return mb, requests, statistics.median(r[0] for r in all_cores), misses


def first_reply_ms(argv, data):
    r_in, w_in = os.pipe()
    r_out, w_out = os.pipe()
    os.write(w_in, data)
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, r_in, 0), (os.POSIX_SPAWN_DUP2, w_out, 1),
        (os.POSIX_SPAWN_CLOSE, r_in), (os.POSIX_SPAWN_CLOSE, w_out),
        (os.POSIX_SPAWN_CLOSE, w_in), (os.POSIX_SPAWN_CLOSE, r_out)])
    os.close(r_in)
    os.close(w_out)
    first = os.read(r_out, 65536)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    os.close(w_in)
    while os.read(r_out, 65536):
        pass
    os.close(r_out)
    os.waitpid(pid, 0)
    if not first:
        sys.exit(f'{argv[0]} gave no reply')
    return elapsed


def rss_bytes(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) * 1024
    return 0


def sleepers(core):
    """RSS per in-flight core.sleep and the time until all of them are answered."""
    child = subprocess.Popen([core], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    child.stdin.write(b'{"id":0,"method":"core.hello"}\n')
    child.stdout.readline()
    time.sleep(0.2)
    baseline = rss_bytes(child.pid)

    line = b'{"id":1,"method":"core.sleep","params":{"ms":1000}}\n'
    answered = [0]
    done = threading.Event()

    def read_replies():
        while answered[0] < SLEEPERS:
            chunk = child.stdout.read(1 << 16)
            if not chunk:
                break
            answered[0] += chunk.count(b'\n')
        done.set()

    reader = threading.Thread(target=read_replies)
    start = time.perf_counter()
    reader.start()
    child.stdin.write(line * SLEEPERS)
    peak = baseline
    while not done.wait(0.01):
        if answered[0] == 0:
            peak = max(peak, rss_bytes(child.pid))
    elapsed = time.perf_counter() - start
    child.stdin.close()
    child.wait()
    return baseline, peak, len(line), elapsed, answered[0]


def main():
    parser = argparse.ArgumentParser(description='Measures tamrix-core beside a simdjson pipeline.')
    parser.add_argument('--baseline', help='a second tamrix-core to measure beside the first')
    parser.add_argument('core')
    parser.add_argument('reference')
    parser.add_argument('--input', nargs=2, action='append', required=True, metavar=('LABEL', 'FILE'))
    args = parser.parse_args()
    runs = int(os.environ.get('TAMRIX_BENCH_RUNS', '5'))
    started = time.perf_counter()
    load_average('at the start')

    programs = [(REFERENCE, [args.reference]), ('tamrix-core', [args.core])]
    if args.baseline:
        programs.append(('baseline', [args.baseline]))
    cores = programs[1:]
    misses = []
    for index, (label, path) in enumerate(args.input):
        mb, requests, core_s, input_misses = measure_input(label, path, programs, runs)
        misses += input_misses
        if index == 0:
            jq_s, _, _ = timed_run(['jq', '-cS', JQ_FILTER], path)
            print(f'jq beside tamrix-core, {label}, all cores, from a file (one jq run):')
            print(f'  tamrix-core  {core_s:7.3f} s  {mb / core_s:8.1f} MB/s  {requests / core_s:10.0f}'
                  f' lines/s  (median of {runs})')
            print(f'  jq -cS       {jq_s:7.3f} s  {mb / jq_s:8.1f} MB/s  {requests / jq_s:10.0f} lines/s')
            print(f'  ratio        {jq_s / core_s:7.1f}x  (aim: at least 30x)', flush=True)

    load_average('before start-up')
    hello = b'{"jsonrpc":"2.0","id":1,"method":"core.hello"}\n'
    startup = cores + [('cat', ['/bin/cat'])]
    times = {name: [] for name, _ in startup}
    for _ in range(STARTUP_RUNS):
        for name, argv in startup:
            times[name].append(first_reply_ms(argv, hello))
    cat_ms = statistics.median(times['cat'])
    print(f'start-up, exec to first reply of one core.hello (median of {STARTUP_RUNS}, interleaved):')
    for name, _ in startup:
        ms = statistics.median(times[name])
        line = f'  {name:12} {ms:.3f} ms'
        if name != 'cat':
            line += f'  {ms / cat_ms:.2f}x cat\'s  (aim: under {AIM_STARTUP}x)'
            if ms / cat_ms >= AIM_STARTUP:
                misses.append(f'{name}: start-up {ms / cat_ms:.2f}x cat\'s')
        print(line, flush=True)

    if sys.platform.startswith('linux'):
        for name, argv in cores:
            baseline, peak, line_bytes, elapsed, answered = sleepers(argv[0])
            per_request = (peak - baseline) / SLEEPERS
            print(f'{name}, {SLEEPERS} core.sleep {{"ms":1000}} in flight:')
            print(f'  RSS {baseline / 1e6:.1f} MB before, {peak / 1e6:.1f} MB in flight:'
                  f' {per_request:.0f} bytes per request, line of {line_bytes} bytes included'
                  f'  (aim: under {AIM_SLEEPER_BYTES} bytes)')
            print(f'  {answered} of {SLEEPERS} answered after {elapsed:.2f} s'
                  f'  (aim: all, within {AIM_SLEEPERS_S} s)', flush=True)
            if per_request >= AIM_SLEEPER_BYTES:
                misses.append(f'{name}: {per_request:.0f} bytes per core.sleep in flight')
            if answered < SLEEPERS or elapsed > AIM_SLEEPERS_S:
                misses.append(f'{name}: {answered} core.sleep answered after {elapsed:.2f} s')

    print(f'aims missed: {len(misses) or "none"}')
    for miss in misses:
        print(f'  {miss}')
    load_average('at the end')
    print(f'measured in {time.perf_counter() - started:.0f} s')


if __name__ == '__main__':
    main()
