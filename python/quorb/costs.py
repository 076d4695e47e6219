"""The cost model: what deleting, inserting and relabelling a node costs,
chosen from the nodes' labels."""

from __future__ import annotations

import itertools
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import TypeVar, Union

from quorb import _core

__all__ = ["Costs", "LabelCost", "RelabelCost"]

_INT_MAX = 2**31 - 1

#: A delete or insert cost: one for every label, one per label (labels not in
#: the mapping cost 1), or a function of the label.
LabelCost = Union[int, Mapping[str, int], Callable[[str], int]]
#: A relabel cost: one between any two different labels (equal labels cost
#: 0), one per pair of labels (pairs not in the mapping cost 0 when equal and
#: 1 otherwise), or a function of the two labels.
RelabelCost = Union[int, Mapping[tuple[str, str], int], Callable[[str, str], int]]


_Form = TypeVar("_Form", LabelCost, RelabelCost)


class Costs:
    """Costs of the three edit operations, all integers >= 0.

    ``delete`` and ``insert`` are an ``int``, a mapping from label to
    ``int`` (labels not in it cost 1), or a callable ``label -> int``.
    ``relabel`` is an ``int`` (the cost between any two different labels;
    equal labels cost 0), a mapping from ``(label1, label2)`` to ``int``
    (pairs not in it cost 0 if the labels are equal, else 1), or a callable
    ``(label1, label2) -> int``.

    A callable is called once per distinct label, or distinct pair of
    labels, of the trees compared in a call, never once per node. A relabel
    dearer than deleting the one node and inserting the other is never
    chosen: the distance uses the delete and insert instead.

    Raises ValueError, naming the cost, for a negative or non-integer cost.
    """

    __slots__ = ("_delete", "_insert", "_relabel")

    def __init__(self, delete: LabelCost = 1, insert: LabelCost = 1,
                 relabel: RelabelCost = 1) -> None:
        self._delete = _checked_form("delete", delete)
        self._insert = _checked_form("insert", insert)
        self._relabel = _checked_form("relabel", relabel)

    @property
    def delete(self) -> LabelCost:
        return self._delete

    @property
    def insert(self) -> LabelCost:
        return self._insert

    @property
    def relabel(self) -> RelabelCost:
        return self._relabel

    @property
    def is_unit(self) -> bool:
        """Every operation costs 1 (a relabel only between different labels)."""
        return all(type(cost) is int and cost == 1
                   for cost in (self._delete, self._insert, self._relabel))

    def __repr__(self) -> str:
        return (f"Costs(delete={self._delete!r}, insert={self._insert!r}, "
                f"relabel={self._relabel!r})")

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Costs):
            return NotImplemented
        return ((self._delete, self._insert, self._relabel)
                == (other._delete, other._insert, other._relabel))

    def __hash__(self) -> int:
        return hash((type(self),) + tuple(
            id(cost) if not isinstance(cost, int) else cost
            for cost in (self._delete, self._insert, self._relabel)))

    def __reduce__(self) -> tuple[type[Costs], tuple[LabelCost, LabelCost, RelabelCost]]:
        return Costs, (self._delete, self._insert, self._relabel)

    def for_labels(self, labels1: Sequence[str], labels2: Sequence[str]) -> _core.LabelCosts:
        """The costs of a call comparing trees with these node labels, over
        ids shared by the two trees: every cost form is evaluated once per
        distinct label or pair of distinct labels."""
        ids: dict[str, int] = {}
        native = _core.LabelCosts()
        native.ids1 = _interned(labels1, ids)
        native.ids2 = _interned(labels2, ids)
        self._fill_table(native, ids, _distinct(labels1), _distinct(labels2))
        return native

    def for_corpus(self, labels1: Sequence[Sequence[str]],
                   labels2: Sequence[Sequence[str]]) -> _core.CorpusCosts:
        """As :meth:`for_labels`, for a call comparing every tree whose node
        labels are in ``labels1`` with every tree in ``labels2``: one label
        table for all of them."""
        ids: dict[str, int] = {}
        native = _core.CorpusCosts()
        native.ids1 = [_interned(labels, ids) for labels in labels1]
        native.ids2 = [_interned(labels, ids) for labels in labels2]
        self._fill_table(native, ids, _distinct(itertools.chain.from_iterable(labels1)),
                         _distinct(itertools.chain.from_iterable(labels2)))
        return native

    def _fill_table(self, native: _core.LabelTable, ids: dict[str, int],
                    rows: list[str], columns: list[str]) -> None:
        """Per-id costs for tree-1 labels `rows` and tree-2 labels `columns`."""
        by_id = list(ids)
        if not _is_one(self._delete):
            native.delete_costs = _per_id("delete", self._delete, by_id, set(rows))
        if not _is_one(self._insert):
            native.insert_costs = _per_id("insert", self._insert, by_id, set(columns))
        if isinstance(self._relabel, int):
            native.relabel_cost = self._relabel
        else:
            native.table_rows = _positions(rows, ids)
            native.table_columns = _positions(columns, ids)
            native.table = _relabel_table(self._relabel, rows, columns)


def _interned(labels: Iterable[str], ids: dict[str, int]) -> list[int]:
    return [ids.setdefault(label, len(ids)) for label in labels]


def _checked(what: str, cost: object) -> int:
    if isinstance(cost, bool) or not isinstance(cost, int):
        raise ValueError(f"{what} is {cost!r}: costs are integers >= 0")
    if not 0 <= cost <= _INT_MAX:
        raise ValueError(f"{what} is {cost}: costs are integers from 0 to {_INT_MAX}")
    return cost


def _checked_form(name: str, cost: _Form) -> _Form:
    """An int or a mapping with every value checked now; a callable as is,
    its results checked when it is called."""
    if isinstance(cost, Mapping):
        for key, value in cost.items():
            _checked(f"the {name} cost of {key!r}", value)
        return cost
    if callable(cost):
        return cost
    return _checked(f"the {name} cost", cost)


def _is_one(cost: object) -> bool:
    return type(cost) is int and cost == 1


def _distinct(labels: Iterable[str]) -> list[str]:
    return list(dict.fromkeys(labels))


def _positions(labels: list[str], ids: dict[str, int]) -> list[int]:
    """For every id, the position of its label in `labels`, -1 if absent."""
    positions = [-1] * len(ids)
    for position, label in enumerate(labels):
        positions[ids[label]] = position
    return positions


def _label_cost(name: str, cost: LabelCost, label: str) -> int:
    if isinstance(cost, int):
        return cost
    if isinstance(cost, Mapping):
        return cost.get(label, 1)
    return _checked(f"the {name} cost of {label!r}", cost(label))


def _per_id(name: str, cost: LabelCost, by_id: list[str], wanted: set[str]) -> list[int]:
    """The cost of every id whose label is in `wanted`; 0 for the others,
    which no node of the tree concerned carries."""
    return [_label_cost(name, cost, label) if label in wanted else 0 for label in by_id]


def _relabel_table(cost: Mapping[tuple[str, str], int] | Callable[[str, str], int],
                   rows: list[str], columns: list[str]) -> list[int]:
    """Row-major costs of every label of `rows` into every label of `columns`."""
    if not isinstance(cost, Mapping):
        return [_checked(f"the relabel cost of {(a, b)!r}", cost(a, b))
                for a in rows for b in columns]
    width = len(columns)
    table = [1] * (len(rows) * width)
    row_of = {label: row for row, label in enumerate(rows)}
    column_of = {label: column for column, label in enumerate(columns)}
    for label, row in row_of.items():
        column = column_of.get(label)
        if column is not None:
            table[row * width + column] = 0
    for (a, b), value in cost.items():
        if a in row_of and b in column_of:
            table[row_of[a] * width + column_of[b]] = value
    return table
