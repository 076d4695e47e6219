"""TEDS on generated pairs of 30 x 8 tables (a reference and a prediction
made from it with a recogniser's mistakes: tests/support/tables.py), with
content and structure-only: the reference package's loop, one of its TEDS
objects called on each pair in turn, against quorb.teds_many on one worker
and on two, with the largest difference between their scores.

    .venv/bin/python bench/teds.py [--pairs 200] [--seed 0] [--repeats 3]
        [--output bench/results/teds.txt]
    .venv/bin/python bench/teds.py --cells 8000 [--seed 0]

The reference runs once per mode (minutes); quorb's time is the least of
`repeats` runs. Every time is wall time, in a process that does nothing
else, with the load average of the machine written beside the figures.

`--cells N` times instead one quorb.teds call, with content, on one pair of
tables of about N cells each (N / 8 rows of 8), and prints it with the
process's peak memory: how the time and memory grow with the cell count.
The reference is not run, being far too slow at such sizes.
"""

from __future__ import annotations

import argparse
import os
import resource
import sys
import time
from pathlib import Path

import numpy as np

import quorb

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

from support.tables import table_pairs  # noqa: E402

MODES = (("full", False), ("structure only", True))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=200)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--output", type=Path,
                        default=Path(__file__).resolve().parent / "results" / "teds.txt")
    parser.add_argument("--cells", type=int, default=None)
    arguments = parser.parse_args()
    if arguments.cells is not None:
        _time_large_pair(arguments.cells, arguments.seed)
        return
    predictions, references = zip(*table_pairs(arguments.seed, arguments.pairs))
    lines = [f"{arguments.pairs} pairs of 30 x 8 tables (seed {arguments.seed}); "
             f"load average {_load()} at the start",
             f"{'mode':<15}{'reference s':>12}{'1 worker s':>12}{'2 workers s':>12}"
             f"{'speed-up':>10}{'2 over 1':>10}{'largest |difference|':>22}"]
    # Imported only here: --cells runs without the reference package.
    from table_recognition_metric import TEDS

    for name, structure_only in MODES:
        started = time.perf_counter()
        metric = TEDS(structure_only=structure_only)
        expected = np.array([metric(a, b) for a, b in zip(predictions, references)])
        reference_seconds = time.perf_counter() - started
        one, scores = _fastest(arguments.repeats, predictions, references, structure_only, 1)
        two, scores_two = _fastest(arguments.repeats, predictions, references, structure_only, 2)
        assert np.array_equal(scores, scores_two)
        difference = float(np.abs(scores - expected).max())
        lines.append(f"{name:<15}{reference_seconds:>12.2f}{one:>12.3f}{two:>12.3f}"
                     f"{reference_seconds / one:>9.0f}x{one / two:>9.2f}x{difference:>22.1e}")
        print(lines[-1], flush=True)
    lines.append(f"load average {_load()} at the end; {os.cpu_count()} CPUs")
    arguments.output.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print("\n".join(lines))


def _fastest(repeats: int, predictions: tuple[str, ...], references: tuple[str, ...],
             structure_only: bool, workers: int) -> tuple[float, np.ndarray]:
    """The least wall time of `repeats` calls of teds_many, and its scores."""
    best = float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        scores = quorb.teds_many(predictions, references, structure_only=structure_only,
                                 workers=workers)
        best = min(best, time.perf_counter() - started)
    return best, scores


def _time_large_pair(cells: int, seed: int) -> None:
    """One pair of tables of about `cells` cells: the time of quorb.teds and
    the peak memory of the process."""
    [(prediction, reference)] = table_pairs(seed, 1, rows=max(1, cells // 8))
    before = _peak_mib()
    started = time.perf_counter()
    score = quorb.teds(prediction, reference)
    seconds = time.perf_counter() - started
    print(f"two tables of about {cells} cells (seed {seed}): {seconds:.2f} s, score {score:.6f}, "
          f"peak memory {_peak_mib():.0f} MiB ({before:.0f} MiB before the call); "
          f"load average {_load()}")


def _peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def _load() -> str:
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


if __name__ == "__main__":
    main()
