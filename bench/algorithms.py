"""The two exact algorithms of quorb.distance side by side, one engine thread:
the keyroot programme (QUORB_CPU.compute_tree_edit_distance_uniform) and the
path strategy (quorb.distance(algorithm="path")) on the deep shapes, the path
strategy on two workers too, and quorb.distance with algorithm="auto" against
algorithm="keyroot" on every other shape, with the algorithm auto picks. The
path strategy's peak memory is measured in a child process of its own.

    .venv/bin/python bench/algorithms.py [--deep-sizes ...] [--sizes ...]

A keyroot run predicted to take longer than --keyroot-limit seconds is left
out and its prediction written instead: on the deep shapes it takes minutes
from 2000 nodes on (--deep-sizes 2000 4000 --keyroot-limit 0 times the path
strategy alone).

Writes bench/results/algorithms.csv unless --out says otherwise; an empty
--deep-sizes or --sizes leaves that part out (bench/results/algorithms_shapes.csv
is a run of the other shapes alone, with --deep-sizes --repeats 7).
"""

from __future__ import annotations

import argparse
import csv
import subprocess
import sys
from pathlib import Path

import QUORB_CPU
import quorb
from timing import measure
from trees import SHAPES, Pair, synthetic_pair

RESULTS = Path(__file__).resolve().parent / "results"
DEEP_SHAPES = ("zigzag", "caterpillar")
DEEP_SIZES = (500, 1000, 2000, 3000)
SIZES = (500, 1000, 2000)
MEMORY_SIZE = 2000


def keyroot_run(pair: Pair):
    arguments = pair.arguments()
    return lambda: [QUORB_CPU.compute_tree_edit_distance_uniform(*arguments, 1)]


# The keyroot programme's time per cell on the smallest deep pairs measured
# (bench/results/algorithms.csv), for a shape not measured yet in this run.
FIRST_SECONDS_PER_CELL = 2.5e-9


def quorb_run(pair: Pair, algorithm: str, workers: int = 1):
    tree1, tree2 = quorb.Tree(*pair.tree1), quorb.Tree(*pair.tree2)
    return lambda: [quorb.distance(tree1, tree2, algorithm=algorithm, workers=workers)]


class KeyrootPredictor:
    """Predicts the keyroot programme's time on a shape from its cells and the
    time per cell of the largest case measured so far."""

    def __init__(self) -> None:
        self.seconds_per_cell: dict[str, float] = {}

    def predict(self, shape: str, pair: Pair) -> float:
        return self.seconds_per_cell.get(shape, FIRST_SECONDS_PER_CELL) * min(pair.cells)

    def learn(self, shape: str, pair: Pair, seconds: float) -> None:
        self.seconds_per_cell[shape] = seconds / min(pair.cells)


def deep_rows(sizes, repeats, keyroot_limit):
    predictor = KeyrootPredictor()
    for shape in DEEP_SHAPES:
        for n in sizes:
            pair = synthetic_pair(shape, n)
            runs = {"path": quorb_run(pair, "path"), "path_2w": quorb_run(pair, "path", 2),
                    "auto": quorb_run(pair, "auto")}
            predicted = predictor.predict(shape, pair)
            if predicted <= keyroot_limit:
                runs["keyroot"] = keyroot_run(pair)
            # The keyroot programme takes minutes on the larger deep pairs:
            # once each, as the other two.
            turns = repeats if predicted < 10 else 1
            measured = dict(zip(runs, measure(list(runs.values()), turns, budget=600.0)))
            if "keyroot" in measured:
                predictor.learn(shape, pair, measured["keyroot"].median)
            yield row(pair, shape, n, measured, predicted)


def shape_rows(sizes, repeats):
    for shape in SHAPES:
        if shape in DEEP_SHAPES:
            continue
        for n in sizes:
            pair = synthetic_pair(shape, n)
            runs = {"keyroot": quorb_run(pair, "keyroot"), "auto": quorb_run(pair, "auto")}
            measured = dict(zip(runs, measure(list(runs.values()), repeats, budget=60.0)))
            yield row(pair, shape, n, measured, None)


def row(pair: Pair, shape: str, n: int, measured, predicted) -> dict:
    distances = {m.distances for m in measured.values()}
    if len(distances) != 1:
        raise AssertionError(f"{pair.name}: the algorithms disagree: {measured}")
    tree1, tree2 = quorb.Tree(*pair.tree1), quorb.Tree(*pair.tree2)
    keyroot = measured.get("keyroot")
    result = {
        "shape": shape,
        "n": n,
        "choice": quorb.choose_algorithm(tree1, tree2),
        "keyroot_s": f"{keyroot.median:.4f}" if keyroot else "",
        "keyroot_predicted_s": f"{predicted:.1f}" if predicted and not keyroot else "",
        "path_s": f"{measured['path'].median:.4f}" if "path" in measured else "",
        "path_2w_s": f"{measured['path_2w'].median:.4f}" if "path_2w" in measured else "",
        "auto_s": f"{measured['auto'].median:.4f}",
    }
    if "path_2w" in measured:
        result["path_2w_speedup"] = f"{measured['path'].median / measured['path_2w'].median:.2f}"
    if keyroot:
        result["keyroot_over_auto"] = f"{keyroot.median / measured['auto'].median:.2f}"
    print(", ".join(f"{key}={value}" for key, value in result.items() if value), flush=True)
    return result


def path_memory(n: int) -> str:
    """Peak resident memory of one path-strategy call on the zig-zag pair of n
    nodes above what the child held before it (the peak is reset first, so
    that what the imports took and gave back does not hide the call's)."""
    child = f"""
import sys
sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
import quorb
from trees import synthetic_pair

def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(field))

pair = synthetic_pair("zigzag", {n})
tree1, tree2 = quorb.Tree(*pair.tree1), quorb.Tree(*pair.tree2)
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = status("VmRSS:")
quorb.distance(tree1, tree2, algorithm="path")
print((status("VmHWM:") - before) / 1024)
"""
    output = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                            check=True).stdout
    return f"{float(output):.1f} MiB"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deep-sizes", type=int, nargs="*", default=list(DEEP_SIZES))
    parser.add_argument("--sizes", type=int, nargs="*", default=list(SIZES))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--keyroot-limit", type=float, default=900.0,
                        help="seconds: skip (and predict) longer keyroot runs")
    parser.add_argument("--out", type=Path, default=RESULTS / "algorithms.csv")
    args = parser.parse_args()
    rows = [*deep_rows(args.deep_sizes, args.repeats, args.keyroot_limit),
            *shape_rows(args.sizes, args.repeats)]
    print(f"path strategy, zig-zag {MEMORY_SIZE}: peak memory {path_memory(MEMORY_SIZE)}")
    args.out.parent.mkdir(parents=True, exist_ok=True)
    fields = list(dict.fromkeys(key for r in rows for key in r))
    with args.out.open("w", newline="", encoding="utf-8") as out:
        writer = csv.DictWriter(out, fieldnames=fields)
        writer.writeheader()
        writer.writerows(rows)


if __name__ == "__main__":
    main()
