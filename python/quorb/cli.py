"""The quorb-ted command: the tree edit distance between two trees in bracket
notation, given on the command line or in files."""

from __future__ import annotations

import argparse
from collections.abc import Sequence

import QUORB_CPU

from quorb.bracket import from_bracket

__all__ = ["main"]

PROG = "quorb-ted"
# The engine takes C ints; anything outside would fail its argument
# conversion with a TypeError instead of a message about the input.
_C_INT = range(-(2**31), 2**31)


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command; returns 0 after printing the distance, or exits
    with status 2 and a one-line message on bad input."""
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        distance = _distance(args)
    except (ValueError, OSError, OverflowError, MemoryError) as error:
        parser.exit(2, f"{PROG}: error: {_one_line(error)}\n")
    print(distance)
    return 0


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Print the tree edit distance between two trees in bracket "
                    "notation, such as {a{b}{c}}: deleting or inserting a node "
                    "costs 1, relabelling costs 1 unless the labels are equal.")
    trees = parser.add_mutually_exclusive_group(required=True)
    trees.add_argument("-t", "--trees", nargs=2, metavar=("TREE1", "TREE2"),
                       help="the two trees as arguments")
    trees.add_argument("-f", "--files", nargs=2, metavar=("FILE1", "FILE2"),
                       help="two UTF-8 files holding one tree each")
    parser.add_argument("--threads", type=_thread_count, default=1, metavar="N",
                        help="worker threads for the engine (default: 1)")
    parser.add_argument("--costs", metavar="FILE",
                        help="relabel costs: one row per node of tree 1, one "
                             "integer per node of tree 2, separated by white space")
    return parser


def _thread_count(text: str) -> int:
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1 or count not in _C_INT:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a whole number from 1 to {_C_INT[-1]}")
    return count


def _distance(args: argparse.Namespace) -> int:
    (name1, text1), (name2, text2) = _tree_texts(args)
    labels1, parents1 = _parse(name1, text1)
    labels2, parents2 = _parse(name2, text2)
    try:
        if args.costs is None:
            return QUORB_CPU.compute_tree_edit_distance_uniform(
                labels1, parents1, labels2, parents2, args.threads)
        costs = _read_costs(args.costs, len(labels1), len(labels2))
        return QUORB_CPU.compute_tree_edit_distance(
            labels1, parents1, labels2, parents2, costs, args.threads)
    except MemoryError as error:
        raise MemoryError(f"not enough memory for trees of {len(labels1)} "
                          f"and {len(labels2)} nodes") from error


def _tree_texts(args: argparse.Namespace) -> list[tuple[str, str]]:
    """(name for messages, bracket text) of each tree; surrounding white
    space in a file, such as its final newline, is not part of the tree."""
    if args.trees is not None:
        return [("tree 1", args.trees[0]), ("tree 2", args.trees[1])]
    return [(path, _read_text(path).strip()) for path in args.files]


def _parse(name: str, text: str) -> tuple[list[str], list[int]]:
    try:
        return from_bracket(text)
    except ValueError as error:
        raise ValueError(f"{name}: {error}") from error


def _read_text(path: str) -> str:
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except (OSError, UnicodeDecodeError) as error:
        raise ValueError(f"cannot read {path}: {_reason(error)}") from error


def _reason(error: OSError | UnicodeDecodeError) -> str:
    if isinstance(error, UnicodeDecodeError):
        return f"not UTF-8 text (byte {error.start})"
    return error.strerror or str(error)


def _read_costs(path: str, rows: int, columns: int) -> list[list[int]]:
    lines = [(number, line.split())
             for number, line in enumerate(_read_text(path).splitlines(), 1)
             if line.strip()]
    if len(lines) != rows:
        raise ValueError(f"{path}: {len(lines)} rows, but tree 1 has {rows} nodes")
    for number, words in lines:
        if len(words) != columns:
            raise ValueError(f"{path}: line {number} has {len(words)} costs, "
                             f"but tree 2 has {columns} nodes")
    return [[_cost(path, number, word) for word in words] for number, words in lines]


def _cost(path: str, number: int, word: str) -> int:
    try:
        cost = int(word)
    except ValueError:
        raise ValueError(f"{path}: line {number}: {word!r} is not an integer") from None
    if cost not in _C_INT:
        raise ValueError(f"{path}: line {number}: {cost} is outside the 32-bit range")
    return cost


def _one_line(error: BaseException) -> str:
    return " ".join(str(error).splitlines()) or type(error).__name__
