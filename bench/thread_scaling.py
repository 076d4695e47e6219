"""Speed-up of one engine call from 1 to 2 threads, on random, parse-tree and
complete binary pairs of 1000, 2000 and 4000 nodes.

    .venv/bin/python bench/thread_scaling.py [--shapes random binary] [--sizes 2000 5000]
        [--repeats 7]
"""

from __future__ import annotations

import argparse
from dataclasses import dataclass
from typing import Sequence

from peers import quorb_runner
from timing import measure
from trees import synthetic_pair

SHAPES = ("random", "parse", "binary")
SIZES = (1000, 2000, 4000)
TARGET = 1.7


@dataclass(frozen=True)
class Scaling:
    shape: str
    n: int
    cells: int
    one_thread: float
    two_threads: float
    runs: int

    @property
    def speedup(self) -> float:
        return self.one_thread / self.two_threads


def scaling(shapes: Sequence[str], sizes: Sequence[int], repeats: int,
            budget: float) -> list[Scaling]:
    rows = []
    for shape in shapes:
        for n in sizes:
            pair = synthetic_pair(shape, n)
            one, two = measure([quorb_runner([pair], 1), quorb_runner([pair], 2)], repeats, budget)
            if one.distances != two.distances:
                raise AssertionError(f"{pair.name}: 1 thread gives {one.distances}, "
                                     f"2 threads {two.distances}")
            rows.append(Scaling(shape, n, min(pair.cells), one.median, two.median,
                                len(one.times)))
    return rows


def format_scaling(rows: Sequence[Scaling]) -> str:
    lines = [f"{'shape':<8}{'n':>6}{'cells':>10}{'1 thread s':>12}{'2 threads s':>13}"
             f"{'speed-up':>10}{'runs':>6}"]
    for r in rows:
        mark = "" if r.n < 2000 or r.speedup >= TARGET else f"  (below {TARGET})"
        lines.append(f"{r.shape:<8}{r.n:>6}{r.cells:>10.3g}{r.one_thread:>12.4f}"
                     f"{r.two_threads:>13.4f}{r.speedup:>9.2f}x{r.runs:>6}{mark}")
    return "\n".join(lines)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shapes", nargs="+", default=SHAPES)
    parser.add_argument("--sizes", nargs="+", type=int, default=SIZES)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--budget", type=float, default=60.0,
                        help="seconds of runs per pair before the repeats stop early")
    args = parser.parse_args()
    print(format_scaling(scaling(args.shapes, args.sizes, args.repeats, args.budget)))


if __name__ == "__main__":
    main()
