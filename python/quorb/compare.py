"""The distance between two trees."""

from __future__ import annotations

import os

from quorb import _core
from quorb.costs import Costs
from quorb.trees import Tree, TreeLike, as_tree

__all__ = ["distance", "resolve_threads"]


def distance(a: TreeLike, b: TreeLike, /, *, costs: Costs | None = None,
             threads: int = 1) -> int:
    """The tree edit distance between ``a`` and ``b``: the least total cost
    of deleting, inserting and relabelling nodes that turns ``a`` into ``b``.

    ``a`` and ``b`` are each a :class:`Tree`, a tree in bracket notation such
    as ``"{a{b}{c}}"``, or a ``(labels, parents)`` pair in preorder (parent
    -1 for the root).

    ``costs`` is a :class:`Costs`; ``None`` is unit cost (1 per delete,
    insert and relabel of different labels).

    ``threads`` is the number of engine threads for one large pair (trees of
    300 nodes together or more); ``-1`` uses every core of this process, and
    anything below 2 one thread.

    The interpreter lock is released while the distance is computed, so
    other Python threads run meanwhile, and signal handlers run within
    milliseconds: Ctrl-C raises KeyboardInterrupt from this call.

    Raises ValueError for a malformed tree (naming the entry) or cost,
    TypeError for an input of another kind, OverflowError when the summed
    delete costs of ``a`` and insert costs of ``b`` exceed 2147483647, and
    MemoryError, before computing, when the working memory does not fit.
    """
    tree1, tree2, native_costs = prepare_call(a, b, costs)
    return _core.distance(tree1.native, tree2.native, resolve_threads(threads), native_costs)


def prepare_call(a: TreeLike, b: TreeLike, costs: Costs | None
                 ) -> tuple[Tree, Tree, _core.LabelCosts | None]:
    """The two trees of a call and its costs as the engine takes them:
    ``None`` for unit costs, which the engine interns labels for itself."""
    tree1, tree2 = as_tree(a), as_tree(b)
    if costs is None or costs.is_unit:
        return tree1, tree2, None
    return tree1, tree2, costs.for_labels(tree1.labels, tree2.labels)


def resolve_threads(threads: int) -> int:
    """A thread count as the engine takes it: -1 becomes every core this
    process may run on."""
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError(f"threads must be an int, not {type(threads).__name__}")
    if threads == -1:
        return _available_cores()
    return max(1, min(threads, 2**31 - 1))


def _available_cores() -> int:
    count = getattr(os, "process_cpu_count", os.cpu_count)()
    return count or 1
