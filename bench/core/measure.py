#!/usr/bin/env python3
"""Measures tamrix-core: echo throughput beside a simdjson pipeline and jq (input from a file, and
through a pipe), start-up beside cat, memory under load.

Usage: measure.py TAMRIX_CORE ECHO_FILE [SIMDJSON_ECHO]
  TAMRIX_BENCH_RUNS  runs of each echo measurement (default 5)
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

STARTUP_RUNS = 200
SLEEPERS = 100_000
JQ_FILTER = '{id, jsonrpc:"2.0", result:.params}'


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
        sys.exit(f'{argv[0]} ended with status {status}')
    return elapsed, usage.ru_utime + usage.ru_stime, peak_kb * 1024


def echo_table(title, programs, path, mb, runs, pipe=False):
    """Runs each program `runs` times, interleaved so that all of them see the same load, and
    prints wall time, throughput, CPU time and peak RSS (min and median), with each program's
    throughput as a share of the first's."""
    results = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, argv in programs:
            results[name].append(timed_run(argv, path, pipe))
    print(f'{title} (min / median of {runs}; aims for tamrix-core: at least 0.8x the'
          f' throughput on all cores and 0.6x on two, at most 1.5x the CPU, under 32 MB):')
    print(f'  {"":14} {"wall s":>15} {"MB/s":>15} {"CPU s":>13} {"peak RSS MB":>13}  share')
    first = None
    for name, _ in programs:
        wall = sorted(r[0] for r in results[name])
        cpu = sorted(r[1] for r in results[name])
        rss = sorted(r[2] for r in results[name])
        median_wall = statistics.median(wall)
        if first is None:
            first = (median_wall, statistics.median(cpu))
        print(f'  {name:14} {wall[0]:7.3f} {median_wall:7.3f} {mb / wall[0]:7.0f} {mb / median_wall:7.0f}'
              f' {cpu[0]:6.2f} {statistics.median(cpu):6.2f}'
              f' {rss[0] / 1e6:6.1f} {statistics.median(rss) / 1e6:6.1f}'
              f'  {first[0] / median_wall:4.2f}x throughput, {statistics.median(cpu) / first[1]:4.2f}x CPU')


def reply_count(argv, path):
    """How many lines argv writes for path, from a separate, untimed run."""
    with open(path, 'rb') as stdin:
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE)
        count = sum(chunk.count(b'\n') for chunk in iter(lambda: child.stdout.read(1 << 20), b''))
        if child.wait() != 0:
            sys.exit(f'{argv[0]} ended with status {child.returncode}')
    return count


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
    core, echo_file = sys.argv[1], sys.argv[2]
    size = os.path.getsize(echo_file)
    mb = size / 1e6

    with open(echo_file, 'rb') as lines:
        requests = sum(chunk.count(b'\n') for chunk in iter(lambda: lines.read(1 << 20), b''))
    replies = reply_count([core], echo_file)
    if replies != requests:
        sys.exit(f'tamrix-core answered {replies} of {requests} requests')
    runs = int(os.environ.get('TAMRIX_BENCH_RUNS', '5'))
    if len(sys.argv) > 3:
        reference = sys.argv[3]
        pair = [('simdjson echo', [reference]), ('tamrix-core', [core])]
        echo_table(f'echo, {mb:.0f} MB, all cores', pair, echo_file, mb, runs)
        four = ['taskset', '-c', '0-3']
        echo_table(f'echo, {mb:.0f} MB, taskset -c 0-3',
                   [(name, four + argv) for name, argv in pair], echo_file, mb, runs)
        two = ['taskset', '-c', '0,1']
        echo_table(f'echo, {mb:.0f} MB, taskset -c 0,1',
                   [(name, two + argv) for name, argv in pair], echo_file, mb, runs)
        echo_table(f'echo, {mb:.0f} MB, all cores, through a pipe (cat FILE |)', pair, echo_file,
                   mb, runs, pipe=True)
    core_s, _, core_rss = sorted(timed_run([core], echo_file) for _ in range(runs))[runs // 2]
    jq_s, _, _ = timed_run(['jq', '-cS', JQ_FILTER], echo_file)
    print(f'echo throughput, {mb:.0f} MB, {requests} requests, output to /dev/null:')
    print(f'  tamrix-core  {core_s:7.3f} s  {mb / core_s:8.1f} MB/s  {requests / core_s:10.0f} lines/s'
          f'  (median of {runs})')
    print(f'  jq -cS       {jq_s:7.3f} s  {mb / jq_s:8.1f} MB/s  {requests / jq_s:10.0f} lines/s')
    print(f'  ratio        {jq_s / core_s:7.1f}x  (aim: at least 30x)')
    print(f'  peak RSS of the tamrix-core run: {core_rss / 1e6:.1f} MB')

    hello = b'{"jsonrpc":"2.0","id":1,"method":"core.hello"}\n'
    core_ms = statistics.median(first_reply_ms([core], hello) for _ in range(STARTUP_RUNS))
    cat_ms = statistics.median(first_reply_ms(['/bin/cat'], hello) for _ in range(STARTUP_RUNS))
    print(f'start-up, exec to first reply of one core.hello (median of {STARTUP_RUNS}):')
    print(f'  tamrix-core  {core_ms:.3f} ms')
    print(f'  cat          {cat_ms:.3f} ms')
    print(f'  ratio        {core_ms / cat_ms:.2f}x  (aim: under 1.5x)')

    if sys.platform.startswith('linux'):
        baseline, peak, line_bytes, elapsed, answered = sleepers(core)
        per_request = (peak - baseline) / SLEEPERS
        print(f'{SLEEPERS} core.sleep {{"ms":1000}} in flight:')
        print(f'  RSS {baseline / 1e6:.1f} MB before, {peak / 1e6:.1f} MB in flight:'
              f' {per_request:.0f} bytes per request, line of {line_bytes} bytes included'
              f'  (aim: under 2 KB beyond the line)')
        print(f'  all {answered} answered after {elapsed:.2f} s  (aim: within 2.5 s)')


if __name__ == '__main__':
    main()
