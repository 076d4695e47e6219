"""Distance matrices, joins and nearest neighbours beyond one machine: a
``dask.array.Array`` whose blocks are :func:`quorb.cdist` calls on blocks of
the trees, or a ``dask.delayed`` result gathered from :func:`quorb.join` or
:func:`quorb.nearest` calls on blocks, so that ``.compute()`` on a
``dask.distributed.Client`` spreads a corpus over a cluster.

Needs Dask (``pip install 'quorb[dask]'``). Trees and costs travel to
the workers pickled; a cost callable must then be picklable (module-level
functions and, through cloudpickle, lambdas are; closures over locks, open
files and the like are not).
"""

from __future__ import annotations

import itertools
import uuid
from collections.abc import Iterable
from typing import Any

import numpy as np

from quorb import joins, matrices
from quorb.costs import Costs, _NativeCosts, checked_costs
from quorb.trees import Tree, TreeLike, as_trees

try:
    import cloudpickle
    import dask
    import dask.array as da
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError("quorb.dask needs Dask: pip install 'quorb[dask]'") from error

__all__ = ["DEFAULT_BLOCK", "DEFAULT_JOIN_BLOCK", "cdist", "join", "nearest", "pairwise"]

#: Trees per block side: large enough that a block's work dwarfs a task's
#: scheduling, small enough that a corpus of a thousand trees gives a
#: two-worker cluster a few dozen tasks to balance.
DEFAULT_BLOCK = 128

#: Trees per block of a join or a nearest-neighbour search: each block's call
#: builds its own index, which pays off over thousands of trees.
DEFAULT_JOIN_BLOCK = 5000


def pairwise(trees: Iterable[TreeLike], /, *, costs: Costs | None = None,
             block: int = DEFAULT_BLOCK, workers: int = 1,
             max_distance: int | float | None = None, normalized: bool = False) -> da.Array:
    """The n x n matrix of :func:`quorb.pairwise` as a lazy Dask array of
    ``block`` x ``block`` blocks. With symmetric costs the blocks below the
    diagonal are the transposes of those above, and not computed again.

    ``workers`` is the number of threads of each block's matrix call, as
    :func:`quorb.pairwise` takes it (``-1``: every CPU the Dask worker
    process may run on); ``costs``, ``max_distance`` and ``normalized`` are
    as for :func:`quorb.pairwise`. All are checked here, when the array is
    built, not first on a worker when it is computed. Progress is Dask's to
    show (``dask.diagnostics.ProgressBar``, ``distributed.progress``), so
    there is no ``progress``.
    """
    prepared = as_trees(trees)
    costs = checked_costs(costs)
    labels = [tree.labels for tree in prepared]
    native_costs = costs.for_corpus(labels, labels)
    graph = _Graph(costs, workers, max_distance, normalized, native_costs.is_real)
    symmetric = native_costs.symmetric
    parts = graph.parts(prepared, _checked_block(block))
    rows = []
    for i, part_i in enumerate(parts):
        row = []
        for j, part_j in enumerate(parts):
            if i == j:
                row.append(graph.pairwise_block(part_i))
            elif i > j and symmetric:
                row.append(graph.cdist_block(parts[j], part_i).T)
            else:
                row.append(graph.cdist_block(part_i, part_j))
        rows.append(row)
    return da.block(rows) if rows else da.zeros((0, 0), dtype=graph.dtype)


def cdist(queries: Iterable[TreeLike], choices: Iterable[TreeLike], /, *,
          costs: Costs | None = None, block: int = DEFAULT_BLOCK, workers: int = 1,
          max_distance: int | float | None = None, normalized: bool = False) -> da.Array:
    """The m x n matrix of :func:`quorb.cdist` as a lazy Dask array of
    ``block`` x ``block`` blocks; the arguments are as for :func:`pairwise`."""
    costs = checked_costs(costs)
    prepared_queries, prepared_choices = as_trees(queries, "queries"), as_trees(choices, "choices")
    # Whether the blocks are real, which a cost callable says only once called.
    real = costs.for_corpus([tree.labels for tree in prepared_queries],
                            [tree.labels for tree in prepared_choices]).is_real
    graph = _Graph(costs, workers, max_distance, normalized, real)
    size = _checked_block(block)
    query_parts = graph.parts(prepared_queries, size)
    choice_parts = graph.parts(prepared_choices, size)
    if not query_parts or not choice_parts:
        return da.zeros((sum(map(len, query_parts)), sum(map(len, choice_parts))),
                        dtype=graph.dtype)
    return da.block([[graph.cdist_block(queries_part, choices_part)
                      for choices_part in choice_parts] for queries_part in query_parts])


def join(trees: Iterable[TreeLike], choices: Iterable[TreeLike] | None = None, /, *,
         max_distance: int, costs: Costs | None = None, block: int = DEFAULT_JOIN_BLOCK,
         workers: int = 1) -> Any:
    """:func:`quorb.join` as a ``dask.delayed`` value whose ``.compute()``
    is the same :class:`quorb.Pairs`. The trees are ordered by size and cut
    into blocks of ``block`` trees; a task joins two blocks only where their
    sizes allow a pair within ``max_distance`` (with unit delete and insert
    costs, at most ``max_distance`` apart), so that blocks of very different
    sizes never meet. ``workers`` is the threads of each task's join, as
    :func:`quorb.join` takes it; the other arguments, ``progress`` aside
    (Dask shows progress), are those of :func:`quorb.join`, and checked
    here, as it checks them, not first on a worker."""
    joins.check_options(workers, max_distance)
    if max_distance is None:
        raise TypeError("join needs max_distance: the pairs within which distance")
    costs = checked_costs(costs)
    _check_pickles(costs)
    size = _checked_block(block)
    rows = as_trees(trees) if choices is None else as_trees(trees, "queries")
    columns = rows if choices is None else as_trees(choices, "choices")
    native = joins.integer_costs(costs, rows, columns)
    window = _size_window(native, max_distance)
    name = f"quorb-join-{uuid.uuid4().hex}"
    row_blocks = _SizeBlocks(rows, size, f"{name}-rows")
    column_blocks = row_blocks if choices is None else _SizeBlocks(columns, size,
                                                                   f"{name}-columns")
    shared = dask.delayed(costs, name=f"{name}-costs", pure=True)
    one_collection = choices is None
    tasks = []

    def add(rows: Any, columns: Any, form: str) -> None:
        tasks.append(dask.delayed(_join_blocks, pure=True)(rows, columns, form, shared,
                                                           max_distance, workers))

    for a, b in itertools.product(range(len(row_blocks)), range(len(column_blocks))):
        if (one_collection and b < a) or not row_blocks.may_meet(a, column_blocks, b, window):
            continue
        if not one_collection:
            add(row_blocks.part(a), column_blocks.part(b), "across")
        elif a == b:
            add(row_blocks.part(a), None, "within")
        elif native.symmetric:
            add(row_blocks.part(a), column_blocks.part(b), "either way")
        else:
            # The distance of a pair runs from its smaller index, in either block.
            add(row_blocks.part(a), column_blocks.part(b), "from the smaller")
            add(column_blocks.part(b), row_blocks.part(a), "from the smaller")
    return dask.delayed(_gathered_pairs, pure=True)(tasks, (len(rows), len(columns)))


def nearest(queries: Iterable[TreeLike], choices: Iterable[TreeLike] | None = None, /,
            k: int = 5, *, max_distance: int | None = None, costs: Costs | None = None,
            block: int = DEFAULT_JOIN_BLOCK, workers: int = 1) -> Any:
    """:func:`quorb.nearest` as a ``dask.delayed`` value whose
    ``.compute()`` is the same ``(indices, distances)``: a task per block of
    ``block`` queries, each searching all the choices (sent to every worker
    once). ``workers`` is the threads of each task's search, as
    :func:`quorb.nearest` takes it; the other arguments, ``progress`` aside,
    are those of :func:`quorb.nearest`, and checked here, as it checks them,
    not first on a worker."""
    joins.check_options(workers, max_distance)
    joins.check_neighbour_count(k)
    costs = checked_costs(costs)
    _check_pickles(costs)
    size = _checked_block(block)
    rows = as_trees(queries) if choices is None else as_trees(queries, "queries")
    columns = rows if choices is None else as_trees(choices, "choices")
    joins.integer_costs(costs, rows, columns)
    name = f"quorb-nearest-{uuid.uuid4().hex}"
    shared_choices = dask.delayed(columns, name=f"{name}-choices", pure=True)
    shared_costs = dask.delayed(costs, name=f"{name}-costs", pure=True)
    one_collection = choices is None
    tasks = [dask.delayed(_nearest_block, pure=True)(
        rows[first:first + size], first if one_collection else -1, shared_choices, k,
        max_distance, shared_costs, workers) for first in range(0, len(rows), size)]
    return dask.delayed(_stacked_rows, pure=True)(tasks, k)


class _SizeBlocks:
    """A side's trees ordered by size and cut into blocks, each held in the
    graph once with the original indices of its trees."""

    def __init__(self, trees: list[Tree], block: int, name: str) -> None:
        order = sorted(range(len(trees)), key=lambda index: len(trees[index]))
        self._parts = []
        self._sizes = []
        for number, first in enumerate(range(0, len(order), block)):
            chosen = order[first:first + block]
            self._sizes.append((len(trees[chosen[0]]), len(trees[chosen[-1]])))
            # In index order within the block, so that a join of the block
            # with itself gives each pair from its smaller index.
            indices = sorted(chosen)
            part = ([trees[index] for index in indices], np.array(indices, dtype=np.int32))
            self._parts.append(dask.delayed(part, name=f"{name}-{number}", pure=True))

    def __len__(self) -> int:
        return len(self._parts)

    def part(self, number: int) -> Any:
        return self._parts[number]

    def may_meet(self, number: int, other: _SizeBlocks, other_number: int,
                 window: int | None) -> bool:
        """Whether some pair of the two blocks has sizes within the window."""
        if window is None:
            return True
        smallest, largest = self._sizes[number]
        other_smallest, other_largest = other._sizes[other_number]
        return other_smallest - largest <= window and smallest - other_largest <= window


def _size_window(native: _NativeCosts, max_distance: int) -> int | None:
    """The widest size difference a pair within max_distance can have, or
    None when deleting or inserting some node costs nothing. Sizes that
    differ by d take at least d deletes of the first tree's nodes or d
    inserts of the second's, so the cheapest delete of a label on the
    first side and insert of a label on the second bound it; a pair of one
    collection may take either side, where both sides are every tree."""
    _, delete_costs, insert_costs, _, _ = native.costs
    cheapest = min(_cheapest(delete_costs, native.ids1), _cheapest(insert_costs, native.ids2))
    return None if cheapest == 0 else max_distance // cheapest


def _cheapest(per_id: list[int], trees: list[list[int]]) -> int:
    """The least cost of the label ids the trees hold; 1 for an empty
    per_id, which is 1 each (ids of labels no tree of the side holds cost
    0 in per_id, and do not count)."""
    if not per_id:
        return 1
    present = set(itertools.chain.from_iterable(trees))
    return min((per_id[label] for label in present), default=1)


def _join_blocks(rows: tuple[list[Tree], np.ndarray], columns: tuple[list[Tree], np.ndarray] | None,
                 form: str, costs: Costs, max_distance: int, workers: int) -> np.ndarray:
    """The pairs of two blocks (of one, `within`) as (first, second,
    distance) rows in the original indices: as they come `across` two
    collections and `within` a block; with the smaller index first when the
    costs are the same `either way`, and only those `from the smaller` index
    otherwise."""
    row_trees, row_indices = rows
    if columns is None:
        first, second, distance = joins.join(row_trees, max_distance=max_distance,
                                              costs=costs, workers=workers)
        return np.column_stack([row_indices[first], row_indices[second], distance])
    column_trees, column_indices = columns
    first, second, distance = joins.join(row_trees, column_trees, max_distance=max_distance,
                                          costs=costs, workers=workers)
    table = np.column_stack([row_indices[first], column_indices[second], distance])
    if form == "from the smaller":
        return table[table[:, 0] < table[:, 1]]
    if form == "either way":
        swapped = table[:, 0] > table[:, 1]
        table[swapped, :2] = table[swapped, 1::-1]
    return table


def _gathered_pairs(parts: list[np.ndarray], shape: tuple[int, int]) -> joins.Pairs:
    table = np.concatenate([np.empty((0, 3), dtype=np.int32), *parts]).astype(np.int32)
    table = table[np.lexsort((table[:, 1], table[:, 0]))]
    return joins.Pairs(table[:, 0].copy(), table[:, 1].copy(), table[:, 2].copy(), shape)


def _nearest_block(queries: list[Tree], first: int, choices: list[Tree], k: int,
                   max_distance: int | None, costs: Costs, workers: int
                   ) -> tuple[np.ndarray, np.ndarray]:
    """One block's rows; with `first` >= 0 the queries are choices first to
    first + len(queries) - 1, each excluded from its own row."""
    if first < 0:
        return joins.nearest(queries, choices, k=k, max_distance=max_distance, costs=costs,
                             workers=workers)
    indices, distances = joins.nearest(queries, choices, k=k + 1, max_distance=max_distance,
                                       costs=costs, workers=workers)
    # Ranked by (distance, index), the k best others are the k + 1 best less
    # the query itself, or less the last where the query is not among them.
    own = indices == (first + np.arange(len(queries)))[:, None]
    drop = np.where(own.any(axis=1), own.argmax(axis=1), k)
    keep = np.ones(indices.shape, dtype=bool)
    keep[np.arange(len(queries)), drop] = False
    return indices[keep].reshape(-1, k), distances[keep].reshape(-1, k)


def _stacked_rows(parts: list[tuple[np.ndarray, np.ndarray]],
                  k: int) -> tuple[np.ndarray, np.ndarray]:
    empty = np.empty((0, k), dtype=np.int32)
    return (np.concatenate([empty, *(indices for indices, _ in parts)]),
            np.concatenate([empty, *(distances for _, distances in parts)]))


class _Part:
    """A block of trees, held in the graph once for every task that reads it."""

    def __init__(self, trees: list[Tree], name: str) -> None:
        self.size = len(trees)
        self.value = dask.delayed(trees, name=name, pure=True)

    def __len__(self) -> int:
        return self.size


class _Graph:
    """The tasks of one matrix, sharing one copy of its costs and options."""

    def __init__(self, costs: Costs, workers: int, max_distance: int | float | None,
                 normalized: bool, real: bool) -> None:
        cut = matrices.check_options(workers, max_distance, normalized)
        _check_pickles(costs)
        # As the matrix calls on the workers will give it.
        self.dtype = np.float64 if real or normalized or isinstance(cut, float) else np.int32
        self._name = f"quorb-{uuid.uuid4().hex}"
        self._costs = dask.delayed(costs, name=f"{self._name}-costs", pure=True)
        self._workers = workers
        self._max_distance = max_distance
        self._normalized = normalized
        self._numbers = itertools.count()

    def parts(self, trees: list[Tree], block: int) -> list[_Part]:
        return [_Part(trees[first:first + block], f"{self._name}-trees-{next(self._numbers)}")
                for first in range(0, len(trees), block)]

    def pairwise_block(self, part: _Part) -> da.Array:
        return self._array(_pairwise_block, (part.size, part.size), part.value)

    def cdist_block(self, queries: _Part, choices: _Part) -> da.Array:
        return self._array(_cdist_block, (queries.size, choices.size), queries.value,
                           choices.value)

    def _array(self, function: Any, shape: tuple[int, int], *parts: Any) -> da.Array:
        task = dask.delayed(function, pure=True)(*parts, self._costs, self._workers,
                                                 self._max_distance, self._normalized)
        return da.from_delayed(task, shape=shape, dtype=self.dtype)


def _pairwise_block(trees: list[Tree], costs: Costs, workers: int,
                    max_distance: int | float | None, normalized: bool) -> np.ndarray:
    return matrices.pairwise(trees, costs=costs, workers=workers, max_distance=max_distance,
                             normalized=normalized)


def _cdist_block(queries: list[Tree], choices: list[Tree], costs: Costs, workers: int,
                 max_distance: int | float | None, normalized: bool) -> np.ndarray:
    return matrices.cdist(queries, choices, costs=costs, workers=workers,
                          max_distance=max_distance, normalized=normalized)


def _checked_block(block: int) -> int:
    if isinstance(block, bool) or not isinstance(block, int):
        raise TypeError(f"block must be an int, not {type(block).__name__}")
    if block < 1:
        raise ValueError(f"block is {block}: a block holds at least one tree")
    return block


def _check_pickles(costs: Costs) -> None:
    """Refuses, naming the cost, costs that could not reach a worker."""
    for name in ("delete", "insert", "relabel"):
        cost = getattr(costs, name)
        try:
            cloudpickle.dumps(cost)
        except Exception as error:
            raise TypeError(
                f"the {name} cost {cost!r} cannot be pickled, so it cannot be sent to "
                f"Dask workers ({type(error).__name__}: {error}); give a cost that pickles, "
                "such as a module-level function or a mapping") from error
