"""Times distance matrices in one run: quorb.pairwise of the first 200 real
trees on 1 and 2 workers against a Python loop over QUORB_CPU calls; the same
matrix with max_distance at the 10th percentile of its distances, with the
fraction of pairs the lower bounds skip; and quorb.dask.pairwise on a
LocalCluster of 1 and 2 worker processes against quorb.pairwise(workers=2)
on 1000 trees.

    .venv/bin/python bench/matrices.py [--repeats N] [--cluster-trees N] [--no-dask]
                                       [--workers-only]

The machine's load moves every figure; the runs of one comparison alternate
so that a change of load falls on both sides alike.
"""

from __future__ import annotations

import argparse
import random
import statistics
import time
from collections import Counter
from collections.abc import Callable
from itertools import combinations

import numpy as np

import QUORB_CPU
import quorb
from trees import Preorder, perturb, real_trees

SMALL_CORPUS = 200
CUT_PERCENTILE = 10
CLUSTER_BLOCK = 100


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=3, help="runs per figure (median)")
    parser.add_argument("--cluster-trees", type=int, default=1000,
                        help="trees of the Dask comparison")
    parser.add_argument("--no-dask", action="store_true", help="skip the Dask comparison")
    parser.add_argument("--workers-only", action="store_true",
                        help="only the workers against the Python loop")
    args = parser.parse_args()

    preorders = real_trees()[:SMALL_CORPUS]
    trees = [quorb.Tree(*tree) for tree in preorders]
    print(f"{len(trees)} real trees, {len(trees) * (len(trees) - 1) // 2} pairs")
    workers_and_loop(preorders, trees, args.repeats)
    if args.workers_only:
        return
    cut_off(preorders, trees, args.repeats)
    if not args.no_dask:
        dask_cluster(args.cluster_trees)


def workers_and_loop(preorders: list[Preorder], trees: list[quorb.Tree], repeats: int) -> None:
    times = alternating({
        "python loop": lambda: python_loop(preorders),
        "workers=1": lambda: quorb.pairwise(trees, workers=1),
        "workers=2": lambda: quorb.pairwise(trees, workers=2),
    }, repeats)
    report(times)
    ratio("workers=1 over the Python loop", times["python loop"], times["workers=1"], 3.0)
    ratio("workers=2 over workers=1", times["workers=1"], times["workers=2"], 1.8)


def cut_off(preorders: list[Preorder], trees: list[quorb.Tree], repeats: int) -> None:
    full = quorb.pairwise(trees)
    upper = full[np.triu_indices(len(trees), 1)]
    cut = int(np.percentile(upper, CUT_PERCENTILE))
    cut_matrix = quorb.pairwise(trees, max_distance=cut)
    assert (cut_matrix == np.where(full <= cut, full, cut + 1)).all()
    skipped = sum(label_multiset_bound(a, b) > cut for a, b in combinations(preorders, 2))
    print(f"\nmax_distance={cut} (the {CUT_PERCENTILE}th percentile): "
          f"{skipped / len(upper):.1%} of the pairs skipped by the bounds, "
          f"{np.mean(upper <= cut):.1%} at or below the cut")
    times = alternating({
        "no cut-off": lambda: quorb.pairwise(trees),
        f"max_distance={cut}": lambda: quorb.pairwise(trees, max_distance=cut),
    }, repeats)
    report(times)
    ratio("cut-off over none", times["no cut-off"], times[f"max_distance={cut}"], 3.0)


def dask_cluster(count: int) -> None:
    from dask.distributed import Client, LocalCluster

    trees = [quorb.Tree(*tree) for tree in corpus(count)]
    print(f"\n{len(trees)} trees (the first {SMALL_CORPUS} real trees and perturbed copies), "
          f"blocks of {CLUSTER_BLOCK}")
    expected, local = timed(lambda: quorb.pairwise(trees, workers=2))
    times = {"quorb.pairwise(workers=2)": [local]}
    for processes in (1, 2):
        with LocalCluster(n_workers=processes, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            matrix = quorb.dask.pairwise(trees, block=CLUSTER_BLOCK)
            result, seconds = timed(lambda: client.compute(matrix).result())
            assert (result == expected).all()
            times[f"dask, {processes} process{'es' if processes > 1 else ''}"] = [seconds]
    report(times)
    slower = statistics.median(times["dask, 2 processes"]) / local
    print(f"  dask on 2 processes / quorb.pairwise(workers=2): {slower:.2f}x the time"
          f"   target <= 1.5x: {'met' if slower <= 1.5 else 'missed'}")


def python_loop(preorders: list[Preorder]) -> list[int]:
    """Today's way: one raw-module call per pair of the upper triangle."""
    return [QUORB_CPU.compute_tree_edit_distance_uniform(labels1, parents1, labels2, parents2, 1)
            for (labels1, parents1), (labels2, parents2) in combinations(preorders, 2)]


def label_multiset_bound(tree1: Preorder, tree2: Preorder) -> int:
    """The unit-cost bound the engine applies, recomputed here to count the
    pairs it rules out."""
    common = sum((Counter(tree1[0]) & Counter(tree2[0])).values())
    return max(len(tree1[0]), len(tree2[0])) - common


def corpus(count: int) -> list[Preorder]:
    """The first real trees, then copies of them after a few random edits."""
    real = real_trees()[:SMALL_CORPUS]
    rng = random.Random(12)
    trees = list(real[:count])
    while len(trees) < count:
        labels, parents = real[len(trees) % len(real)]
        children: list[list[int]] = [[] for _ in parents]
        for node, parent in enumerate(parents[1:], 1):
            children[parent].append(node)
        trees.append(perturb(rng, labels, children, rng.randint(1, 4)))
    return trees


def timed(run: Callable[[], object]) -> tuple[object, float]:
    start = time.perf_counter()
    result = run()
    return result, time.perf_counter() - start


def alternating(runs: dict[str, Callable[[], object]], repeats: int) -> dict[str, list[float]]:
    times: dict[str, list[float]] = {name: [] for name in runs}
    for _ in range(repeats):
        for name, run in runs.items():
            times[name].append(timed(run)[1])
    return times


def report(times: dict[str, list[float]]) -> None:
    for name, seconds in times.items():
        print(f"  {name:32} {statistics.median(seconds):8.3f} s   "
              f"(runs: {', '.join(f'{s:.3f}' for s in seconds)})")


def ratio(what: str, slower: list[float], faster: list[float], target: float) -> None:
    value = statistics.median(slower) / statistics.median(faster)
    print(f"  {what}: {value:.2f}x   target >= {target}x: {'met' if value >= target else 'missed'}")


if __name__ == "__main__":
    main()
