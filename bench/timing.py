"""Median wall times of repeated runs, and the run-time predictions that keep
slow cases out of the benchmark."""

from __future__ import annotations

import gc
import math
import statistics
import time
from dataclasses import dataclass, field
from typing import Callable, Sequence


@dataclass(frozen=True)
class Measurement:
    """Wall times of the runs of one implementation on one case, and the
    distances that every run returned."""

    times: tuple[float, ...]
    distances: tuple[int, ...]

    @property
    def median(self) -> float:
        return statistics.median(self.times)


def measure(runs: Sequence[Callable[[], Sequence[int]]], repeats: int,
            budget: float) -> list[Measurement]:
    """Runs each of `runs` up to `repeats` times, in turns, so that a change
    in the machine's load falls on all of them alike. Stops early when one
    more turn would take the total past `budget` seconds; the first turn
    always counts."""
    times: list[list[float]] = [[] for _ in runs]
    distances: list[tuple[int, ...]] = [() for _ in runs]
    turns: list[float] = []
    while len(turns) < repeats and (not turns or sum(turns) + turns[-1] <= budget):
        for index, run in enumerate(runs):
            seconds, result = _timed(run)
            if times[index] and result != distances[index]:
                raise AssertionError(f"runs disagree: {distances[index]} then {result}")
            times[index].append(seconds)
            distances[index] = result
        turns.append(sum(t[-1] for t in times))
    return [Measurement(tuple(t), d) for t, d in zip(times, distances)]


def _timed(run: Callable[[], Sequence[int]]) -> tuple[float, tuple[int, ...]]:
    """Wall time and result of one run, with the collector off, as in timeit."""
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        result = tuple(run())
        return time.perf_counter() - start, result
    finally:
        gc.enable()


@dataclass
class Extrapolator:
    """Predicts an implementation's run time on a family of cases (a shape)
    from its measured cases of that family, as a power of a work measure
    (cells or node-count products). The power is fitted on the two largest
    cases, clipped to [1, 2]; `power` stands in before there are two."""

    power: float
    seen: dict[str, list[tuple[float, float]]] = field(default_factory=dict)

    def record(self, family: str, work: float, seconds: float) -> None:
        self.seen.setdefault(family, []).append((work, seconds))
        self.seen[family].sort()

    def predict(self, family: str, work: float) -> float | None:
        """Seconds for a case of `work`. For a family with no measured case,
        the median of the other families' linear extrapolations, or None
        when nothing is measured yet."""
        if family in self.seen:
            points = self.seen[family]
            return _scale(points[-1], work, self._power(points))
        others = [_scale(points[-1], work, 1.0) for points in self.seen.values()]
        return statistics.median(others) if others else None

    def _power(self, points: list[tuple[float, float]]) -> float:
        if len(points) >= 2:
            (w0, t0), (w1, t1) = points[-2:]
            if w1 > w0 and t0 > 0 and t1 > 0:
                return min(2.0, max(1.0, math.log(t1 / t0) / math.log(w1 / w0)))
        return self.power


def _scale(point: tuple[float, float], work: float, power: float) -> float:
    """The time of `point` scaled from its work to `work` by `power`."""
    measured_work, seconds = point
    return seconds * (work / measured_work) ** power
