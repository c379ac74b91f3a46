#!/usr/bin/env python3
"""Writes deterministic core.echo request lines with realistic nested params to standard output.

Usage: generate.py TOTAL_BYTES [SEED]
"""
import json
import random
import sys

WORDS = ("alpha beta gamma delta project session token window editor file buffer cursor "
         "selection theme panel sidebar terminal search replace commit branch merge diff "
         "über naïve café 東京 данные").split()


def text(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def leaf(rng):
    kind = rng.random()
    if kind < 0.35:
        return text(rng, 1, 6)
    if kind < 0.55:
        return rng.randint(0, 1 << 40)
    if kind < 0.65:
        return -rng.randint(1, 100000)
    if kind < 0.8:
        return round(rng.uniform(-1000, 1000), rng.randint(1, 6))
    if kind < 0.9:
        return rng.random() < 0.5
    return None


def node(rng, depth):
    if depth <= 0 or rng.random() < 0.3:
        return leaf(rng)
    if rng.random() < 0.6:
        keys = rng.sample(WORDS, rng.randint(1, 6))
        return {k + str(rng.randint(0, 9)): node(rng, depth - 1) for k in keys}
    return [node(rng, depth - 1) for _ in range(rng.randint(0, 5))]


def main():
    total = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    out = sys.stdout
    written = 0
    ident = 0
    while written < total:
        ident += 1
        params = {"path": "/home/user/" + "/".join(rng.sample(WORDS[:26], 3)) + ".txt",
                  "range": {"start": {"line": rng.randint(0, 9999), "character": rng.randint(0, 200)},
                            "end": {"line": rng.randint(0, 9999), "character": rng.randint(0, 200)}},
                  "data": node(rng, 4)}
        line = json.dumps({"jsonrpc": "2.0", "id": ident, "method": "core.echo", "params": params},
                          ensure_ascii=False, separators=(",", ":") if rng.random() < 0.7 else (", ", ": "))
        line += "\n"
        out.write(line)
        written += len(line.encode())


if __name__ == "__main__":
    main()
