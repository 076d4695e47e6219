"""Times quorb.edit_mapping against quorb.distance (one thread, unit costs)
on the benchmark's random and parse-tree pairs and the large pairs of
data/ted_cases.txt (Swissprot, random, sentiment, Bolzano), and against
apted's compute_edit_mapping on the pairs it finishes within the limit.

    .venv/bin/python bench/mappings.py [--sizes 500 1000 2000] [--repeats 3]
                                       [--apted-limit 60 | --no-apted]

Times are medians of wall time; the ratio is mapping over distance, timed
in turns so that a change in the machine's load falls on both alike.
"""

from __future__ import annotations

import argparse
import signal
import sys
from typing import Sequence

import quorb
from peer_worker import _stop, limited
from peers import apted_runner
from timing import measure
from trees import Pair, synthetic_pair, ted_cases

BUDGET = 60.0


def pairs(sizes: Sequence[int]) -> list[Pair]:
    synthetic = [synthetic_pair(shape, n) for shape in ("random", "parse") for n in sizes]
    return synthetic + [pair for pair, _ in ted_cases()[-4:]]


def quorb_times(pair: Pair, repeats: int) -> tuple[float, float, int]:
    """Median seconds of distance and of edit_mapping, and the distance."""
    tree1, tree2 = quorb.Tree(*pair.tree1), quorb.Tree(*pair.tree2)
    distance, mapping = measure([lambda: [quorb.distance(tree1, tree2)],
                                 lambda: [quorb.edit_mapping(tree1, tree2).distance]],
                                repeats, BUDGET)
    assert distance.distances == mapping.distances
    return distance.median, mapping.median, distance.distances[0]


def apted_time(pair: Pair, limit: float, expected: int) -> float | None:
    """Seconds of one apted mapping, None past `limit`."""
    run = limited(apted_runner([pair], mapping=True), limit)
    try:
        [result] = measure([run], 1, 0.0)
    except TimeoutError:
        return None
    assert result.distances == (expected,), (result.distances, expected)
    return result.median


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[500, 1000, 2000])
    parser.add_argument("--repeats", type=int, default=3)
    apted = parser.add_mutually_exclusive_group()
    apted.add_argument("--apted-limit", type=float, default=60.0, metavar="SECONDS")
    apted.add_argument("--no-apted", action="store_true")
    args = parser.parse_args(argv)
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 100_000))
    signal.signal(signal.SIGALRM, _stop)
    print(f"{'pair':<16}{'sizes':>12}{'distance s':>12}{'mapping s':>12}{'ratio':>8}"
          f"{'apted s':>10}{'apted/ours':>12}")
    for pair in pairs(args.sizes):
        distance, mapping, value = quorb_times(pair, args.repeats)
        apted = None if args.no_apted else apted_time(pair, args.apted_limit, value)
        if apted is not None:
            apted_text = f"{apted:>10.2f}{apted / mapping:>12.0f}"
        else:
            apted_text = f"{'-' if args.no_apted else '> ' + str(int(args.apted_limit)):>10}"
        sizes = f"{pair.sizes[0]}x{pair.sizes[1]}"
        print(f"{pair.name:<16}{sizes:>12}{distance:>12.4f}{mapping:>12.4f}"
              f"{mapping / distance:>8.2f}{apted_text}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
