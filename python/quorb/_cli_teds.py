"""``quorb-ted teds``: TEDS over an evaluation set, from a model's
predictions and the dataset's annotations, printed as the summary that
papers report (all, simple and complex tables) and written table by table
as CSV."""

from __future__ import annotations

import argparse
import csv
import sys
import warnings
from collections.abc import Callable, Sequence

from quorb._table_report import TedsReport, teds_evaluate
from quorb.cli import (
    PROG,
    _check_standard_output,
    _check_writable,
    _Parser,
    _worker_count,
    _writing,
    exit_status,
)
from quorb.tables import read_annotations, read_predictions

COMMAND = "teds"


def run(argv: Sequence[str]) -> int:
    """Runs ``quorb-ted teds`` with the arguments after ``teds`` and returns
    its exit status; Ctrl-C and a closed pipe are left to the caller."""
    args = _parser().parse_args(argv)
    return exit_status(lambda: _evaluate(args))


def _evaluate(args: argparse.Namespace) -> None:
    """Scores the predictions, prints the summary and writes the scores."""
    _check_writable(args.output)
    _check_standard_output()
    references = _read(read_annotations, args.references, split=args.split)
    predictions = _read(read_predictions, args.predictions)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = teds_evaluate(predictions, references, structure_only=args.structure_only,
                               workers=args.workers, progress=sys.stderr.isatty())
    for warning in caught:
        print(f"{PROG}: warning: {warning.message}", file=sys.stderr)
    if args.output is not None:
        _write_scores(report, args.output)
    with _writing("the summary"):
        print(report, flush=True)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=f"{PROG} {COMMAND}",
        description="Print the TEDS of a model's tables against an evaluation set's: the "
                    "mean over all tables, over simple ones (no cell spans columns or rows) "
                    "and over complex ones, and the references without a prediction, "
                    "which score 0.0.")
    parser.add_argument("predictions", metavar="PREDICTIONS",
                        help="a JSON object from file name to HTML, or JSON Lines of "
                             '{"filename": ..., "html": ...}')
    parser.add_argument("references", metavar="REFERENCES",
                        help="the annotations: JSON Lines records as the published datasets "
                             "ship them (html.structure.tokens and html.cells), or a JSON "
                             "object from file name to HTML")
    parser.add_argument("--structure-only", action="store_true",
                        help="score the tags and spans alone, without the cells' contents "
                             "(TEDS-Struct)")
    parser.add_argument("--split", metavar="NAME",
                        help='only the references whose "split" is NAME, such as val')
    parser.add_argument("--workers", type=_worker_count, default=1, metavar="N",
                        help="threads sharing the tables (default: 1; -1: every CPU this "
                             "process may run on)")
    parser.add_argument("-o", "--output", metavar="FILE",
                        help="write every table's score to FILE as CSV: name,score,kind "
                             "(kind simple or complex)")
    return parser


def _read(reader: Callable[..., dict[str, str]], path: str, **options: str | None
          ) -> dict[str, str]:
    try:
        return reader(path, **options)
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror or error}") from error


def _write_scores(report: TedsReport, path: str) -> None:
    with _writing(path), open(path, "w", encoding="utf-8", newline="") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(("name", "score", "kind"))
        for name, score in report.scores.items():
            writer.writerow((name, repr(score), "complex" if name in report.complex
                             else "simple"))
