"""The private module survives whatever Python hands it: a tree never
constructed, label ids out of range, costs of the wrong shape, one
collection whose sides differ, bounds and counts out of range. Each call runs
in one child process, which would die of a crash instead of printing. And
preparing a large tree, the one native call outside the library's
functions, stops on Ctrl-C."""

import subprocess
import sys
import textwrap

from support.interrupts import assert_ctrl_c_stops

CHILD = textwrap.dedent("""
    from quorb import _core

    tree = _core.Tree(["a", "b"], [-1, 0])
    leaf = _core.Tree(["a"], [-1])
    hollow = _core.Tree.__new__(_core.Tree)
    unit = (3, [], [], 1, [])
    calls = {
        "distance of an unconstructed tree": lambda: _core.distance(hollow, tree, 1),
        "length of an unconstructed tree": lambda: len(hollow),
        "mapping of an unconstructed tree": lambda: _core.edit_mapping(tree, hollow, 1),
        "algorithm of an unconstructed tree": lambda: _core.choose_algorithm(hollow, tree),
        "matrix with an unconstructed tree": lambda: _core.pairwise(
            [tree, hollow], ([[0, 1], [0]], [[0, 1], [0]], unit), 1, -1, None),
        "node id beyond the labels": lambda: _core.distance(tree, tree, 1, ([0, 3], [0, 1], unit)),
        "negative node id": lambda: _core.edit_mapping(tree, tree, 1, ([0, -1], [0, 1], unit)),
        "too few node ids": lambda: _core.distance(tree, tree, 1, ([0], [0, 1], unit)),
        "matrix node id beyond the labels": lambda: _core.cdist(
            [tree], [tree], ([[0, 9]], [[0, 1]], unit), 1, -1, None),
        "ids for too few trees": lambda: _core.pairwise(
            [tree, tree], ([[0, 1]], [[0, 1]], unit), 1, -1, None),
        "entry id beyond the labels": lambda: _core.distance(
            tree, tree, 1, ([0, 1], [0, 1], (3, [], [], 1, [0, 5, 2]))),
        "entries not in triples": lambda: _core.distance(
            tree, tree, 1, ([0, 1], [0, 1], (3, [], [], 1, [0, 1]))),
        "two entries for one pair": lambda: _core.pairwise(
            [tree], ([[0, 1]], [[0, 1]], (3, [], [], 1, [0, 1, 2, 0, 1, 3])), 1, -1, None),
        "delete costs for too few ids": lambda: _core.distance(
            tree, tree, 1, ([0, 2], [0, 1], (3, [1], [], 1, []))),
        "a negative cost": lambda: _core.distance(
            tree, tree, 1, ([0, 1], [0, 1], (3, [], [], -4, []))),
        "a negative label count": lambda: _core.symmetric((-1, [], [], 1, [])),
        "costs of the wrong shape": lambda: _core.distance(tree, tree, 1, ([0, 1], [0, 1])),
        "one collection of two lengths, join": lambda: _core.join(
            [tree], [tree, leaf], True, ([[0, 1]], [[0, 1], [0]], unit), 1, 1, None),
        "one collection of two lengths, nearest": lambda: _core.nearest(
            [tree], [tree, leaf], True, ([[0, 1]], [[0, 1], [0]], unit), 1, 1, -1, None),
        "one collection of other trees": lambda: _core.nearest(
            [tree, leaf], [leaf, tree], True, ([[0, 1], [0]], [[0], [0, 1]], unit), 1, 1, -1,
            None),
        "a bound whose successor wraps": lambda: _core.distance(
            tree, tree, 1, None, _core.Algorithm.bounded, 2**31 - 1),
        "a join bound whose successor wraps": lambda: _core.join(
            [tree], [tree], False, ([[0, 1]], [[0, 1]], unit), 1, 2**31 - 1, None),
        "a search bound whose successor wraps": lambda: _core.nearest(
            [tree], [tree], False, ([[0, 1]], [[0, 1]], unit), 1, 1, 2**31 - 1, None),
        "a matrix bound that is not a number": lambda: _core.pairwise(
            [tree], ([[0, 1]], [[0, 1]], unit), 1, float("nan"), None),
        "a matrix bound beyond an int": lambda: _core.cdist(
            [tree], [tree], ([[0, 1]], [[0, 1]], unit), 1, 1e300, None),
        "no neighbours asked for": lambda: _core.nearest(
            [tree], [tree], False, ([[0, 1]], [[0, 1]], unit), 0, 1, -1, None),
        "neighbour arrays beyond memory": lambda: _core.nearest(
            [tree] * 64, [tree], False, ([[0, 1]] * 64, [[0, 1]], unit), 2**31 - 2, 1, -1,
            None),
    }
    for name, call in calls.items():
        try:
            call()
        except (TypeError, ValueError, RuntimeError, MemoryError):
            continue
        print(name, "raised nothing")
    print("survived")
""")


def test_the_private_module_raises_instead_of_crashing():
    result = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["survived"]


def test_ctrl_c_stops_preparing_a_large_tree():
    assert_ctrl_c_stops("""
import time
from quorb import _core
nodes = 1_500_000
labels, parents = ["x"] * nodes, list(range(-1, nodes - 1))
print("ready", flush=True)
try:
    for _ in range(20):
        _core.Tree(labels, parents)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print("after", len(_core.Tree(["a"], [-1])), flush=True)
""", delay=0.3)
