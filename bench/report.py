"""The benchmark's results: one row per case, printed as a table, written as
CSV and drawn as a log-log plot of time against tree size."""

from __future__ import annotations

import csv
from dataclasses import dataclass, field
from pathlib import Path
from typing import Sequence

from thread_scaling import Scaling
from timing import Measurement

# Implementations in the order of the table's columns.
IMPLEMENTATIONS = {"quorb1": "QUORB_CPU 1T", "quorb2": "QUORB_CPU 2T",
                   "zss": "zss", "apted": "apted"}
PEER_NAMES = ("zss", "apted")


@dataclass
class Row:
    """One case: its trees, its cell counts (summed over its pairs) and the
    measurements of each implementation that ran on it."""

    family: str
    case: str
    n: int | None
    sizes: tuple[int, int] | None
    pairs: int
    cells_straight: int
    cells_mirrored: int
    cells: int
    distance: int | None = None
    results: dict[str, Measurement] = field(default_factory=dict)
    notes: list[str] = field(default_factory=list)

    def seconds(self, implementation: str) -> float | None:
        result = self.results.get(implementation)
        return result.median if result else None

    def runs(self, implementation: str) -> int | None:
        result = self.results.get(implementation)
        return len(result.times) if result else None

    def over_quorb(self, implementation: str) -> float | None:
        """How many times longer `implementation` takes than QUORB_CPU with
        one thread."""
        return _ratio(self.seconds(implementation), self.seconds("quorb1"))

    def speedup(self) -> float | None:
        return _ratio(self.seconds("quorb1"), self.seconds("quorb2"))

    def ns_per_cell(self) -> float | None:
        seconds = self.seconds("quorb1")
        return seconds / self.cells * 1e9 if seconds is not None and self.cells else None


@dataclass(frozen=True)
class Memory:
    """Peak resident size of a process around one engine call, against the
    working memory that the engine's buffers should take: (T + 2) buffers of
    (n1 + 1) x (n2 + 1) 32-bit integers, plus the input (its label bytes and
    8 bytes per node)."""

    case: str
    sizes: tuple[int, int]
    threads: int
    before_kib: int
    peak_kib: int
    input_bytes: int

    @property
    def call_mib(self) -> float:
        return (self.peak_kib - self.before_kib) / 1024

    @property
    def model_mib(self) -> float:
        n1, n2 = self.sizes
        return ((self.threads + 2) * (n1 + 1) * (n2 + 1) * 4 + self.input_bytes) / 2**20


def _ratio(top: float | None, bottom: float | None) -> float | None:
    return top / bottom if top is not None and bottom else None


def _text(value: float | int | None, pattern: str) -> str:
    return "" if value is None else format(value, pattern)


# --- the table ----------------------------------------------------------------

def format_rows(title: str, rows: Sequence[Row]) -> str:
    header = (f"{'case':<20}{'n1':>6}{'n2':>6}{'dist':>7}{'cells':>10}{'QUORB 1T s':>12}"
              f"{'2T s':>10}{'2T x':>7}{'ns/cell':>9}{'zss s':>9}{'apted s':>9}"
              f"{'zss/Q':>9}{'apted/Q':>9}")
    lines = [title, header, "-" * len(header)]
    for row in rows:
        n1, n2 = row.sizes if row.sizes else (None, None)
        lines.append(
            f"{row.case:<20}{_text(n1, 'd'):>6}{_text(n2, 'd'):>6}{_text(row.distance, 'd'):>7}"
            f"{row.cells:>10.3g}{_text(row.seconds('quorb1'), '.4g'):>12}"
            f"{_text(row.seconds('quorb2'), '.4g'):>10}{_text(row.speedup(), '.2f'):>7}"
            f"{_text(row.ns_per_cell(), '.2f'):>9}{_text(row.seconds('zss'), '.3g'):>9}"
            f"{_text(row.seconds('apted'), '.3g'):>9}{_text(row.over_quorb('zss'), '.0f'):>9}"
            f"{_text(row.over_quorb('apted'), '.0f'):>9}")
    notes = [f"  {row.case}: {note}" for row in rows for note in row.notes]
    return "\n".join(lines + (["notes:"] + notes if notes else []))


def format_memory(rows: Sequence[Memory]) -> str:
    header = (f"{'case':<20}{'n1':>6}{'n2':>6}{'T':>3}{'before MiB':>12}{'peak MiB':>10}"
              f"{'call MiB':>10}{'model MiB':>11}{'call/model':>12}")
    lines = ["Peak resident memory of one call (VmHWM of a child process)", header,
             "-" * len(header)]
    for m in rows:
        lines.append(f"{m.case:<20}{m.sizes[0]:>6}{m.sizes[1]:>6}{m.threads:>3}"
                     f"{m.before_kib / 1024:>12.1f}{m.peak_kib / 1024:>10.1f}{m.call_mib:>10.1f}"
                     f"{m.model_mib:>11.1f}{m.call_mib / m.model_mib:>12.2f}")
    return "\n".join(lines)


# --- CSV ----------------------------------------------------------------------

def write_rows(path: Path, rows: Sequence[Row]) -> None:
    fields = ["family", "case", "n", "n1", "n2", "pairs", "distance", "cells_straight",
              "cells_mirrored", "cells"]
    for key in IMPLEMENTATIONS:
        fields += [f"{key}_s", f"{key}_runs"]
    fields += ["speedup_2t", "quorb1_ns_per_cell", "zss_over_quorb1", "apted_over_quorb1", "notes"]
    with path.open("w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(fields)
        for row in rows:
            n1, n2 = row.sizes if row.sizes else ("", "")
            values: list[object] = [row.family, row.case, _text(row.n, "d"), n1, n2, row.pairs,
                                    _text(row.distance, "d"), row.cells_straight,
                                    row.cells_mirrored, row.cells]
            for key in IMPLEMENTATIONS:
                values += [_text(row.seconds(key), ".6g"), _text(row.runs(key), "d")]
            values += [_text(row.speedup(), ".3f"), _text(row.ns_per_cell(), ".3f"),
                       _text(row.over_quorb("zss"), ".1f"), _text(row.over_quorb("apted"), ".1f"),
                       "; ".join(row.notes)]
            writer.writerow(values)


def write_table(path: Path, header: Sequence[str], records: Sequence[Sequence[object]]) -> None:
    with path.open("w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(header)
        writer.writerows(records)


def write_memory(path: Path, rows: Sequence[Memory]) -> None:
    write_table(path, ["case", "n1", "n2", "threads", "before_mib", "peak_mib", "call_mib",
                       "model_mib", "call_over_model"],
                [[m.case, *m.sizes, m.threads, f"{m.before_kib / 1024:.1f}",
                  f"{m.peak_kib / 1024:.1f}", f"{m.call_mib:.1f}", f"{m.model_mib:.1f}",
                  f"{m.call_mib / m.model_mib:.3f}"] for m in rows])


def write_scaling(path: Path, rows: Sequence[Scaling]) -> None:
    write_table(path, ["shape", "n", "cells", "one_thread_s", "two_threads_s", "speedup", "runs"],
                [[r.shape, r.n, r.cells, f"{r.one_thread:.6g}", f"{r.two_threads:.6g}",
                  f"{r.speedup:.3f}", r.runs] for r in rows])


# --- the plot -----------------------------------------------------------------

def plot_rows(path: Path, rows: Sequence[Row], shapes: Sequence[str]) -> None:
    """One log-log panel of median time against n per shape, a line per
    implementation, and a last panel of QUORB_CPU's ns per cell."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import NullFormatter, ScalarFormatter

    sizes = sorted({r.n for r in rows if r.n is not None})

    def size_axis(ax: plt.Axes) -> None:
        ax.set_xscale("log")
        ax.set_xticks(sizes)
        ax.xaxis.set_major_formatter(ScalarFormatter())
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel("n (nodes per tree)")
        ax.grid(True, which="both", alpha=0.3)

    columns = 3
    panels = len(shapes) + 1
    figure, axes = plt.subplots((panels + columns - 1) // columns, columns,
                                figsize=(5 * columns, 4 * ((panels + columns - 1) // columns)),
                                squeeze=False)
    flat = list(axes.flat)
    for ax, shape in zip(flat, shapes):
        shape_rows = [r for r in rows if r.family == shape]
        for key, name in IMPLEMENTATIONS.items():
            points = [(r.n, r.seconds(key)) for r in shape_rows if r.seconds(key) is not None]
            if points:
                ax.plot(*zip(*points), marker="o", label=name)
        size_axis(ax)
        ax.set(yscale="log", title=shape, ylabel="median seconds")
        ax.legend(fontsize="small")
    cells_ax = flat[len(shapes)]
    for shape in shapes:
        points = [(r.n, r.ns_per_cell()) for r in rows
                  if r.family == shape and r.ns_per_cell() is not None]
        if points:
            cells_ax.plot(*zip(*points), marker="o", label=shape)
    size_axis(cells_ax)
    cells_ax.set(title="QUORB_CPU 1T, ns per cell", ylabel="ns per cell")
    cells_ax.legend(fontsize="small")
    for ax in flat[panels:]:
        ax.set_visible(False)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
