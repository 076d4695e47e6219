"""The implementations under comparison. Each factory takes a case (a list of
pairs in preorder form) and returns a runner: a function of no arguments that
computes the unit-cost distance of every pair. The peers' node objects are
built by the factory, before any clock starts."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Sequence

import QUORB_CPU

from trees import Pair, Preorder

Runner = Callable[[], list[int]]
uniform = QUORB_CPU.compute_tree_edit_distance_uniform


def quorb_runner(pairs: Sequence[Pair], threads: int) -> Runner:
    """The engine on each pair in turn, with `threads` threads per call."""
    arguments = [pair.arguments() for pair in pairs]
    return lambda: [uniform(*a, threads) for a in arguments]


def quorb_pool_runner(pairs: Sequence[Pair], workers: int) -> Runner:
    """The engine with one thread per call, from `workers` Python threads at
    once, each taking every workers-th pair."""
    arguments = [pair.arguments() for pair in pairs]

    def share(first: int) -> list[int]:
        return [uniform(*a, 1) for a in arguments[first::workers]]

    def run() -> list[int]:
        with ThreadPoolExecutor(max_workers=workers) as pool:
            shares = list(pool.map(share, range(workers)))
        distances = [0] * len(arguments)
        for first, values in enumerate(shares):
            distances[first::workers] = values
        return distances

    return run


def _nodes(tree: Preorder, make: Callable[[str], Any]) -> Any:
    """The root of a tree of peer node objects, each with a `children` list."""
    labels, parents = tree
    nodes = [make(label) for label in labels]
    for node, parent in enumerate(parents[1:], start=1):
        nodes[parent].children.append(nodes[node])
    return nodes[0]


def zss_runner(pairs: Sequence[Pair]) -> Runner:
    import zss

    roots = [(_nodes(p.tree1, zss.Node), _nodes(p.tree2, zss.Node)) for p in pairs]

    def one(root1: Any, root2: Any) -> int:
        return round(zss.distance(
            root1, root2, zss.Node.get_children,
            insert_cost=lambda node: 1,
            remove_cost=lambda node: 1,
            update_cost=lambda a, b: 0 if a.label == b.label else 1))

    return lambda: [one(*r) for r in roots]


def apted_runner(pairs: Sequence[Pair], mapping: bool = False) -> Runner:
    """apted's distances, or with `mapping` the unit cost of each of its edit
    mappings."""
    from apted import APTED, Config
    from apted.helpers import Tree

    roots = [(_nodes(p.tree1, Tree), _nodes(p.tree2, Tree)) for p in pairs]

    def one(root1: Any, root2: Any) -> int:
        apted = APTED(root1, root2, Config())
        if not mapping:
            return apted.compute_edit_distance()
        return sum(node1 is None or node2 is None or node1.name != node2.name
                   for node1, node2 in apted.compute_edit_mapping())

    return lambda: [one(*r) for r in roots]


PEERS: dict[str, Callable[[Sequence[Pair]], Runner]] = {"zss": zss_runner, "apted": apted_runner}
