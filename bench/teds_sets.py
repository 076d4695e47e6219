"""TEDS over a whole evaluation set: a generated set of 9,000 tables in the
published datasets' JSON Lines form (the size of the larger dataset's
validation split; tests/support/tables.py, about half the tables with
spanning cells) and a recogniser's predictions of them, scored by
`quorb-ted teds` on 1, 2 and 4 workers, against the reference package's
loop over a sample of the same pairs, its time scaled to the whole set (the
whole would take hours), with the largest difference between the sample's
scores.

    .venv/bin/python bench/teds_sets.py [--tables 9000] [--sample 200] [--seed 0]
        [--workers 1 2 4] [--output bench/results/teds_sets.txt]

Every time is the wall time of one run; the command's includes starting
the interpreter and reading both files. The load average of the machine is
written beside the figures.
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from table_recognition_metric import TEDS

from quorb.tables import read_annotations, read_predictions

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

from support.tables import evaluation_set  # noqa: E402


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tables", type=int, default=9000)
    parser.add_argument("--sample", type=int, default=200)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--output", type=Path,
                        default=Path(__file__).resolve().parent / "results" / "teds_sets.txt")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        annotations, predictions = _write_set(Path(folder), arguments.tables, arguments.seed)
        lines = [f"{arguments.tables} generated tables in JSON Lines (seed {arguments.seed}); "
                 f"{os.cpu_count()} CPUs; load average {_load()} at the start"]
        started = time.perf_counter()
        references = read_annotations(annotations, split="val")
        read_predictions(predictions)
        reading = time.perf_counter() - started
        sample = _sample(references, arguments.sample, arguments.seed)
        expected, reference_seconds = _reference(sample, json.loads(predictions.read_text()))
        scaled = reference_seconds * arguments.tables / len(sample)
        lines.append(f"reference package: {len(sample)} pairs in {reference_seconds:.1f} s, "
                     f"{scaled:.0f} s scaled to {arguments.tables}")
        print(lines[-1], flush=True)
        lines.append(f"reading the two files ({_megabytes(annotations, predictions)} MB) in "
                     f"one process: {reading:.1f} s, within each run of the command below")
        lines.append(f"{'quorb-ted teds':<16}{'s':>9}{'over reference':>16}{'over 1 worker':>15}")
        scores, one = None, None
        for workers in arguments.workers:
            seconds, found = _command(Path(folder), annotations, predictions, workers)
            assert scores is None or found == scores, "the scores depend on the workers"
            scores = found
            one = seconds if one is None else one
            lines.append(f"{f'{workers} worker(s)':<16}{seconds:>9.1f}{scaled / seconds:>15.0f}x"
                         f"{one / seconds:>14.2f}x")
            print(lines[-1], flush=True)
        assert scores is not None
        difference = max(abs(scores[name] - score) for name, score in expected.items())
        lines.append(f"largest |difference| from the reference on the sample: {difference:.1e}")
    lines.append(f"load average {_load()} at the end")
    arguments.output.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print("\n".join(lines))


def _write_set(folder: Path, tables: int, seed: int) -> tuple[Path, Path]:
    """The annotation file and the predictions file of a generated set."""
    records, predictions = evaluation_set(seed, tables)
    annotations = folder / "annotations.jsonl"
    annotations.write_text("".join(json.dumps(record) + "\n" for record in records),
                           encoding="utf-8")
    found = folder / "predictions.json"
    found.write_text(json.dumps(predictions), encoding="utf-8")
    return annotations, found


def _sample(references: dict[str, str], size: int, seed: int) -> dict[str, str]:
    names = random.Random(seed).sample(sorted(references), min(size, len(references)))
    return {name: references[name] for name in names}


def _reference(sample: dict[str, str], predictions: dict[str, str]
               ) -> tuple[dict[str, float], float]:
    """The reference package's scores of the sample, one of its TEDS objects
    called on each pair in turn, and the wall time of the loop."""
    started = time.perf_counter()
    metric = TEDS()
    scores = {name: metric(predictions.get(name, ""), reference)
              for name, reference in sample.items()}
    return scores, time.perf_counter() - started


def _command(folder: Path, annotations: Path, predictions: Path, workers: int
             ) -> tuple[float, dict[str, float]]:
    """The wall time of one run of quorb-ted teds and its scores by name."""
    output = folder / f"scores-{workers}.csv"
    started = time.perf_counter()
    subprocess.run([sys.executable, "-m", "quorb", "teds", str(predictions), str(annotations),
                    "--split", "val", "--workers", str(workers), "-o", str(output)],
                   check=True, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - started
    with open(output, newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    return seconds, {row["name"]: float(row["score"]) for row in rows}


def _megabytes(*paths: Path) -> str:
    return f"{sum(path.stat().st_size for path in paths) / 1e6:.0f}"


def _load() -> str:
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


if __name__ == "__main__":
    main()
