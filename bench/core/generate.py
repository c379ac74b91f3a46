#!/usr/bin/env python3
"""Writes deterministic core.echo request lines to standard output, in one of two mixes.

Usage: generate.py [--mix default] TOTAL_BYTES [SEED]
       generate.py --mix nested [COUNT] [SEED]

default: editor-like params (a path, a range, a data tree of words, integers, short decimals,
  booleans and nulls; 30% of the lines with spaces after ',' and ':') until TOTAL_BYTES are
  written.
nested: COUNT requests (200,000 unless told) whose params nest objects and arrays to depth 4,
  1 to 5 members or items each, object keys sharing their first byte ("k" + a word), and leaves
  drawn evenly from eight kinds: doubles of 16 or 17 significant digits, exponent forms such as
  -5e-08, integers from 0 to 18446744073709551615, strings with \\t, \\\\ and \\u0001 escapes,
  strings of 2- and 3-byte UTF-8, ASCII strings, true and null. Compact form.

The same arguments give the same bytes.
"""
import argparse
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


def default_mix(total, rng, out):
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


# The nested mix. Every key starts with "k", so that a sort by name bytes cannot settle on the
# first byte.
KEYS = ["k" + w for w in "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()]
# Python strings: json.dumps writes each control character and backslash as an escape (\t, \\,
# \u0001) in the JSON text.
ESCAPED = ["a\tb\\c\u0001d", "a\tb\\c\u0001d tail", "\tpath\\to\\file\u0001", "col\tcol\tcol\\n\u0001"]
WIDE = ["über naïve", "данные", "東京 café", "日本語テキスト"]
ASCII = ["plain", "ascii text here", "editor window"]
# Exponents that Python's repr, and so json.dumps, writes in exponent form (5e-05, 7e+21): it
# writes 1e-05 and 1e+16 that way, 0.0001 and 1000000000000000.0 in plain form.
EXPONENTS = list(range(-30, -4)) + list(range(16, 31))
NESTED_DEPTH = 4


def double(rng):
    """A double whose shortest form has 16 or 17 significant digits (682002.6947612045)."""
    while True:
        x = rng.uniform(-1e6, 1e6)
        if len(repr(x).lstrip("-").replace(".", "").lstrip("0")) >= 16:
            return x


def exponent_form(rng):
    return float(f"{rng.choice((-1, 1)) * rng.randint(1, 9)}e{rng.choice(EXPONENTS)}")


NESTED_LEAVES = (
    double,
    exponent_form,
    lambda rng: rng.randint(0, 18446744073709551615),
    lambda rng: rng.choice(ESCAPED),
    lambda rng: rng.choice(WIDE),
    lambda rng: rng.choice(ASCII),
    lambda rng: True,
    lambda rng: None,
)


def nested_node(rng, depth):
    """A container at the top (depth NESTED_DEPTH); below it a leaf with chance 0.3, a container
    otherwise, down to leaves at depth 0: at most NESTED_DEPTH levels of containers."""
    if depth == 0 or (depth < NESTED_DEPTH and rng.random() < 0.3):
        return rng.choice(NESTED_LEAVES)(rng)
    if rng.random() < 0.5:
        return {k: nested_node(rng, depth - 1) for k in rng.sample(KEYS, rng.randint(1, 5))}
    return [nested_node(rng, depth - 1) for _ in range(rng.randint(1, 5))]


def nested_mix(count, rng, out):
    for ident in range(1, count + 1):
        out.write(json.dumps({"jsonrpc": "2.0", "id": ident, "method": "core.echo",
                              "params": nested_node(rng, NESTED_DEPTH)},
                             ensure_ascii=False, separators=(",", ":")) + "\n")


def main():
    parser = argparse.ArgumentParser(description="Writes core.echo request lines.")
    parser.add_argument("--mix", choices=("default", "nested"), default="default")
    parser.add_argument("size", nargs="?", type=int,
                        help="bytes to write (default mix; required) or requests (nested; 200000)")
    parser.add_argument("seed", nargs="?", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")
    out = sys.stdout
    if args.mix == "nested":
        nested_mix(200_000 if args.size is None else args.size, rng, out)
    elif args.size is None:
        parser.error("the default mix needs TOTAL_BYTES")
    else:
        default_mix(args.size, rng, out)


if __name__ == "__main__":
    main()
