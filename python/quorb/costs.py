"""The cost model: what deleting, inserting and relabelling a node costs,
chosen from the nodes' labels."""

from __future__ import annotations

import itertools
import math
import numbers
import sys
from array import array
from collections.abc import Callable, Iterable, Mapping, Sequence
from types import MappingProxyType
from typing import Any, NamedTuple, TypeVar, Union, cast

import numpy as np

from quorb import _core
from quorb._limits import INT32

__all__ = ["Cost", "Costs", "LabelCost", "RelabelCost"]


#: One cost: an ``int`` (integer arithmetic, ``int`` distances) or a ``float``
#: (double precision, ``float`` distances), finite and >= 0.
Cost = Union[int, float]
#: A cost as given: any integer (``numbers.Integral``, such as
#: ``numpy.int64``) is taken as an ``int``, any other real number
#: (``numbers.Real``, such as ``numpy.float32``) as a ``float``.
GivenCost = Union[int, float, np.integer[Any], np.floating[Any]]
#: A delete or insert cost: one for every label, one per label (labels not in
#: the mapping cost 1), or a function of the label.
LabelCost = Union[GivenCost, Mapping[str, GivenCost], Callable[[str], GivenCost]]
#: A relabel cost: one between any two different labels (equal labels cost
#: 0), one per pair of labels (pairs not in the mapping cost 0 when equal and
#: 1 otherwise), or a function of the two labels.
RelabelCost = Union[GivenCost, Mapping[tuple[str, str], GivenCost],
                    Callable[[str, str], GivenCost]]


_Form = TypeVar("_Form", LabelCost, RelabelCost)

# The forms as a Costs keeps them: numbers and mapping values checked into
# ints and floats; a callable's results are checked when it is called.
_KeptLabelCost = Union[Cost, Mapping[str, Cost], Callable[[str], GivenCost]]
_KeptRelabelCost = Union[Cost, Mapping[tuple[str, str], Cost], Callable[[str, str], GivenCost]]

#: What the engine takes for the costs of a call: (label_count, delete costs
#: per label id or [], insert costs likewise, the relabel cost between
#: different ids, and the relabel entries that differ from that rule as flat
#: from, to, cost triples). Integer costs are all ints, with the entries in
#: an array("i"); real costs all floats, with the entries in an array("d"),
#: ids included: the engine tells the two forms apart by the relabel cost.
_LabelCosts = tuple[int, list[Cost], list[Cost], Cost, "array[Any]"]


class _NativeCosts(NamedTuple):
    """A call's costs as ``quorb._core`` takes them: each node's label id
    (per tree on either side, or per node of the two trees of a pair) and the
    costs over the ids."""

    ids1: list[Any]
    ids2: list[Any]
    costs: _LabelCosts

    @property
    def symmetric(self) -> bool:
        """Whether every two trees are as far apart either way."""
        return _core.symmetric(self.costs)

    @property
    def is_real(self) -> bool:
        """Whether the engine computes in double precision."""
        return isinstance(self.costs[3], float)

    def as_real(self) -> _NativeCosts:
        """The same costs in the real form."""
        return self._replace(costs=_real_form(self.costs))

    def pair_indel_total(self) -> Cost:
        """For the costs of a pair: the summed delete costs of tree 1 and
        insert costs of tree 2, the cost of the script that deletes the one
        and inserts the other."""
        _, delete, insert, _, _ = self.costs
        return _total(self.ids1, delete) + _total(self.ids2, insert)

    def corpus_indel_totals(self) -> tuple[list[Cost], list[Cost]]:
        """For the costs of a matrix: the summed delete costs of each tree of
        side 1 and the summed insert costs of each tree of side 2."""
        _, delete, insert, _, _ = self.costs
        return ([_total(ids, delete) for ids in self.ids1],
                [_total(ids, insert) for ids in self.ids2])


class Costs:
    """Costs of the three edit operations, all finite numbers >= 0.

    ``delete`` and ``insert`` are a number, a mapping from label to a number
    (labels not in it cost 1), or a callable ``label -> number``.
    ``relabel`` is a number (the cost between any two different labels;
    equal labels cost 0), a mapping from ``(label1, label2)`` to a number
    (pairs not in it cost 0 if the labels are equal, else 1), or a callable
    ``(label1, label2) -> number``. Equal labels cost 0 in every form: a
    callable is asked only about different labels.

    A number is an integer (any ``numbers.Integral`` but ``bool``, such as
    ``numpy.int64``), taken as an ``int`` up to 2147483647, or another real
    number (any ``numbers.Real``, such as ``numpy.float32``), taken as a
    ``float``. While every cost a call uses is an ``int``, the distance is
    computed in integer arithmetic and is an ``int``; once any is a
    ``float`` (``0.5``, or even ``1.0``), the whole computation runs in
    double precision and distances, operation costs and matrices are floats.

    Mappings are copied: changing the caller's dict afterwards changes
    nothing. Two ``Costs`` are equal, and hash alike, when their forms are
    (mappings by their items, callables by identity).

    A callable is called once per distinct label, or distinct pair of
    labels, of the trees compared in a call, never once per node. A relabel
    dearer than deleting the one node and inserting the other is never
    chosen: the distance uses the delete and insert instead.

    Raises ValueError, naming the cost, for a cost that is negative, NaN,
    infinite or not a number (also when a callable returns one), a mapping
    key that is not a label (a ``str``, or for ``relabel`` a pair of them),
    or an entry ``(a, a)`` that costs something. A call raises
    OverflowError before computing when the summed delete costs of a tree
    of its first side and insert costs of one of its second exceed
    2147483647 with integer costs, or the largest float with real ones.
    """

    __slots__ = ("_delete", "_insert", "_relabel", "_real")

    def __init__(self, delete: LabelCost = 1, insert: LabelCost = 1,
                 relabel: RelabelCost = 1) -> None:
        self._delete = cast(_KeptLabelCost, _checked_form("delete", delete, _checked_label))
        self._insert = cast(_KeptLabelCost, _checked_form("insert", insert, _checked_label))
        self._relabel = cast(_KeptRelabelCost, _checked_form("relabel", relabel,
                                                             _checked_pair))
        # A float given as a number or in a mapping; a callable's results
        # are seen when it is called.
        self._real = any(_holds_float(cost) for cost in (self._delete, self._insert,
                                                         self._relabel))

    @property
    def delete(self) -> LabelCost:
        return _read_only(self._delete)

    @property
    def insert(self) -> LabelCost:
        return _read_only(self._insert)

    @property
    def relabel(self) -> RelabelCost:
        return _read_only(self._relabel)

    @property
    def is_unit(self) -> bool:
        """Every operation costs 1 (a relabel only between different labels)."""
        return all(type(cost) is int and cost == 1
                   for cost in (self._delete, self._insert, self._relabel))

    @property
    def has_unit_values(self) -> bool:
        """Every operation costs 1 or 1.0: the largest distance between two
        trees is then the larger one's size."""
        return all(type(cost) in (int, float) and cost == 1
                   for cost in (self._delete, self._insert, self._relabel))

    def __repr__(self) -> str:
        return (f"Costs(delete={self._delete!r}, insert={self._insert!r}, "
                f"relabel={self._relabel!r})")

    def _key(self) -> tuple[object, ...]:
        return (type(self),) + tuple(_value_key(cost) for cost in
                                     (self._delete, self._insert, self._relabel))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Costs):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __reduce__(self) -> tuple[Any, tuple[Any, ...]]:
        return Costs, (self._delete, self._insert, self._relabel)

    def for_labels(self, labels1: Sequence[str], labels2: Sequence[str]) -> _NativeCosts:
        """The costs of a call comparing trees with these node labels, over
        ids shared by the two trees: every cost form is evaluated once per
        distinct label or pair of distinct labels."""
        ids: dict[str, int] = {}
        ids1, ids2 = _interned(labels1, ids), _interned(labels2, ids)
        costs = self._label_costs(ids, _distinct(labels1), _distinct(labels2))
        _check_indel_sums([ids1], [ids2], costs, _pair_tree_names)
        return _NativeCosts(ids1, ids2, costs)

    def for_corpus(self, labels1: Sequence[Sequence[str]],
                   labels2: Sequence[Sequence[str]]) -> _NativeCosts:
        """As :meth:`for_labels`, for a call comparing every tree whose node
        labels are in ``labels1`` with every tree in ``labels2``: one id per
        distinct label of all of them, and relabel costs only where they
        differ from the default rule, so that the engine builds a table per
        pair of trees over their own labels alone."""
        ids: dict[str, int] = {}
        ids1 = [_interned(labels, ids) for labels in labels1]
        # A collection compared with itself is numbered once.
        same = labels2 is labels1
        ids2 = ids1 if same else [_interned(labels, ids) for labels in labels2]
        rows = _distinct(itertools.chain.from_iterable(labels1))
        columns = rows if same else _distinct(itertools.chain.from_iterable(labels2))
        costs = self._label_costs(ids, rows, columns)
        _check_indel_sums(ids1, ids2, costs, _corpus_tree_names)
        return _NativeCosts(ids1, ids2, costs)

    def _label_costs(self, ids: dict[str, int], rows: list[str],
                     columns: list[str]) -> _LabelCosts:
        """The costs over `ids` for tree-1 labels `rows` and tree-2 labels
        `columns`, the only pairs that meet."""
        by_id = list(ids)
        delete = [] if _is_one(self._delete) else _per_id("delete", self._delete, by_id, set(rows))
        insert = [] if _is_one(self._insert) else _per_id("insert", self._insert, by_id,
                                                         set(columns))
        if isinstance(self._relabel, (int, float)):
            costs: _LabelCosts = (len(ids), delete, insert, self._relabel, array("i"))
        else:
            costs = (len(ids), delete, insert, 1, _relabel_entries(self._relabel, ids, rows,
                                                                   columns))
        return _real_form(costs) if self._real or _any_real(costs) else costs


class _NodeRelabelCosts(Costs):
    """Unit delete and insert costs with a relabel cost per pair of nodes, as
    the command line reads them: row r and column c of ``matrix`` are the
    r-th node of the tree-1 side and the c-th of the tree-2 side, counting
    the trees of each side in order and every tree in preorder. Each node is
    its own label id, so every cost is an explicit entry and an entry of a
    node into an equal label costs what the matrix says. A matrix with a
    float in it is real costs."""

    __slots__ = ("_matrix",)

    def __init__(self, matrix: Sequence[Sequence[Cost]]) -> None:
        super().__init__()
        self._matrix = tuple(_checked_row(r, row) for r, row in enumerate(matrix))
        self._real = any(type(cost) is float for row in self._matrix for cost in row)

    @property
    def is_unit(self) -> bool:
        return False

    @property
    def has_unit_values(self) -> bool:
        return False

    def __repr__(self) -> str:
        return f"_NodeRelabelCosts({self._matrix!r})"

    def _key(self) -> tuple[object, ...]:
        return type(self), self._matrix

    def __reduce__(self) -> tuple[Any, tuple[Any, ...]]:
        return _NodeRelabelCosts, (self._matrix,)

    def for_labels(self, labels1: Sequence[str], labels2: Sequence[str]) -> _NativeCosts:
        self._check_shape(len(labels1), len(labels2))
        ids1 = list(range(len(labels1)))
        ids2 = list(range(len(labels1), len(labels1) + len(labels2)))
        return _NativeCosts(ids1, ids2, self._node_costs(len(labels1) + len(labels2), ids1, ids2))

    def for_corpus(self, labels1: Sequence[Sequence[str]],
                   labels2: Sequence[Sequence[str]]) -> _NativeCosts:
        """As the base's; a corpus compared with itself (``labels2 is
        labels1``) numbers the nodes once for both sides, so that a symmetric
        matrix is seen to be."""
        sizes1, sizes2 = [len(labels) for labels in labels1], [len(labels) for labels in labels2]
        self._check_shape(sum(sizes1), sum(sizes2))
        first2 = 0 if labels2 is labels1 else sum(sizes1)
        ids1, ids2 = _numbered(sizes1, 0), _numbered(sizes2, first2)
        return _NativeCosts(ids1, ids2, self._node_costs(
            max(first2 + sum(sizes2), sum(sizes1)), list(range(sum(sizes1))),
            list(range(first2, first2 + sum(sizes2)))))

    def _check_shape(self, rows: int, columns: int) -> None:
        if len(self._matrix) != rows:
            raise ValueError(f"the relabel costs have {len(self._matrix)} rows, "
                             f"but the trees of side 1 have {rows} nodes")
        for number, row in enumerate(self._matrix):
            if len(row) != columns:
                raise ValueError(f"row {number} of the relabel costs has {len(row)} costs, "
                                 f"but the trees of side 2 have {columns} nodes")

    def _node_costs(self, label_count: int, row_ids: list[int],
                    column_ids: list[int]) -> _LabelCosts:
        """Every cell of the matrix as an entry, built in one array."""
        dtype, typecode = (np.float64, "d") if self._real else (np.int32, "i")
        triples = np.empty((len(row_ids), len(column_ids), 3), dtype=dtype)
        triples[..., 0] = np.asarray(row_ids, dtype=dtype)[:, None]
        triples[..., 1] = np.asarray(column_ids, dtype=dtype)[None, :]
        triples[..., 2] = np.asarray(self._matrix, dtype=dtype).reshape(
            len(row_ids), len(column_ids))
        entries = array(typecode)
        entries.frombytes(triples.tobytes())
        return label_count, [], [], 1.0 if self._real else 1, entries


def _checked_row(number: int, row: Sequence[Cost]) -> tuple[Cost, ...]:
    """A row of node relabel costs, checked as every cost is."""
    copied = tuple(row)
    if not all(type(cost) is int for cost in copied) or (
            copied and not 0 <= min(copied) <= max(copied) <= INT32[-1]):
        return tuple(_checked(f"the relabel cost in row {number}, column {column}", cost)
                     for column, cost in enumerate(copied))
    return copied


def checked_costs(costs: object) -> Costs:
    """A call's ``costs=`` argument: a :class:`Costs`, or None for unit costs."""
    if costs is None:
        return Costs()
    if not isinstance(costs, Costs):
        raise TypeError(f"costs must be a quorb.Costs or None, not {type(costs).__name__}: "
                        "build one, as in costs=quorb.Costs(delete=2)")
    return costs


def _numbered(sizes: list[int], first: int) -> list[list[int]]:
    """Consecutive ids from `first` for trees of these sizes."""
    ids, start = [], first
    for size in sizes:
        ids.append(list(range(start, start + size)))
        start += size
    return ids


def _interned(labels: Iterable[str], ids: dict[str, int]) -> list[int]:
    return [ids.setdefault(label, len(ids)) for label in labels]


def _checked(what: str, given: object) -> Cost:
    """A cost as the engine takes it: any integer as an ``int``, any other
    real number as a ``float``, so that a NumPy scalar computes as the
    Python number of its kind does."""
    if isinstance(given, bool) or not isinstance(given, numbers.Real):
        raise ValueError(f"{what} is {given!r}: costs are numbers (integers, such as int or "
                         "numpy.int64, or reals, such as float) >= 0")
    cost: Cost = int(given) if isinstance(given, numbers.Integral) else float(given)
    if isinstance(cost, float):
        if math.isnan(cost):
            raise ValueError(f"{what} is NaN: costs are finite numbers >= 0")
        if math.isinf(cost):
            raise ValueError(f"{what} is {cost}, an infinity: costs are finite numbers >= 0")
        if cost < 0:
            raise ValueError(f"{what} is {cost}, a negative number: costs are >= 0")
        return cost
    if cost < 0:
        raise ValueError(f"{what} is {cost}, a negative number: costs are >= 0")
    if cost > INT32[-1]:
        raise ValueError(f"{what} is {cost}: integer costs are from 0 to {INT32[-1]} "
                         "(a float may be larger)")
    return cost


def _checked_label(name: str, key: object) -> None:
    if not isinstance(key, str):
        raise ValueError(f"the {name} cost mapping has the key {key!r}: its keys are labels (str)")


def _checked_pair(name: str, key: object) -> None:
    if not (isinstance(key, tuple) and len(key) == 2
            and all(isinstance(label, str) for label in key)):
        raise ValueError(f"the {name} cost mapping has the key {key!r}: its keys are pairs "
                         "(label1, label2) of str")


def _checked_form(name: str, cost: _Form, check_key: Callable[[str, object], None]) -> _Form:
    """An int, or a copy of a mapping with every key and value checked now;
    a callable as is, its results checked when it is called."""
    if isinstance(cost, Mapping):
        copied = {}
        for key, value in cost.items():
            check_key(name, key)
            copied[key] = _checked(f"the {name} cost of {key!r}", value)
            if name == "relabel" and key[0] == key[1] and value != 0:
                raise ValueError(f"the relabel cost of {key!r} is {value}: equal labels "
                                 "cost 0")
        return cast(_Form, copied)
    if callable(cost):
        return cost
    return cast(_Form, _checked(f"the {name} cost", cost))


def _read_only(cost: _Form) -> _Form:
    return cast(_Form, MappingProxyType(cost)) if isinstance(cost, dict) else cost


def _value_key(cost: object) -> object:
    """What a cost form is compared and hashed by: numbers by type and
    value, since 1 and 1.0 compute differently."""
    if isinstance(cost, dict):
        return frozenset((key, type(value), value) for key, value in cost.items())
    if isinstance(cost, (int, float)):
        return type(cost), cost
    return ("callable", id(cost))


def _is_one(cost: object) -> bool:
    return type(cost) is int and cost == 1


def _distinct(labels: Iterable[str]) -> list[str]:
    return list(dict.fromkeys(labels))


def _label_cost(name: str, cost: _KeptLabelCost, label: str) -> Cost:
    if isinstance(cost, Mapping):
        return cost.get(label, 1)
    if callable(cost):
        return _checked(f"the {name} cost of {label!r}", cost(label))
    return cost


def _per_id(name: str, cost: _KeptLabelCost, by_id: list[str], wanted: set[str]) -> list[Cost]:
    """The cost of every id whose label is in `wanted`; 0 for the others,
    which no node of the tree concerned carries."""
    return [_label_cost(name, cost, label) if label in wanted else 0 for label in by_id]


def _relabel_entries(cost: Mapping[tuple[str, str], Cost] | Callable[[str, str], GivenCost],
                     ids: dict[str, int], rows: list[str], columns: list[str]) -> array[Any]:
    """The relabel costs, as id triples, of every pair of different labels
    that meets (a label of `rows` into one of `columns`) whose cost is not
    1: a callable's for each such pair, a mapping's own entries. An
    array("i") while every cost is an int, else an array("d")."""
    flat: list[Cost] = []
    real = False
    if isinstance(cost, Mapping):
        in_rows, in_columns = set(rows), set(columns)
        for (a, b), value in cost.items():
            if a != b and value != 1 and a in in_rows and b in in_columns:
                flat.extend((ids[a], ids[b], value))
    else:
        for a in rows:
            for b in columns:
                if a != b:
                    value = _checked(f"the relabel cost of {(a, b)!r}", cost(a, b))
                    # A float result makes the call real even where it is 1.0.
                    real = real or type(value) is float
                    if value != 1:
                        flat.extend((ids[a], ids[b], value))
    real = real or any(type(value) is float for value in flat[2::3])
    return array("d" if real else "i", flat)


def _holds_float(cost: object) -> bool:
    """Whether a cost form is a float or a mapping with a float value."""
    if isinstance(cost, Mapping):
        return any(type(value) is float for value in cost.values())
    return type(cost) is float


def _any_real(costs: _LabelCosts) -> bool:
    """Whether any cost of the engine's form is a float."""
    _, delete, insert, relabel, entries = costs
    return (type(relabel) is float or entries.typecode == "d"
            or any(type(value) is float for value in itertools.chain(delete, insert)))


def _real_form(costs: _LabelCosts) -> _LabelCosts:
    """The engine's form of the same costs in double precision."""
    label_count, delete, insert, relabel, entries = costs
    return (label_count, [float(value) for value in delete], [float(value) for value in insert],
            float(relabel), entries if entries.typecode == "d" else array("d", entries))


def _total(ids: list[int], per_id: list[Cost]) -> Cost:
    """The summed costs of the nodes with these label ids, 1 each when
    per_id is empty."""
    return sum(per_id[label] for label in ids) if per_id else len(ids)


def _pair_tree_names(row: int, column: int) -> tuple[str, str]:
    return "tree 1", "tree 2"


def _corpus_tree_names(row: int, column: int) -> tuple[str, str]:
    return f"tree {row} of side 1", f"tree {column} of side 2"


def _check_indel_sums(ids1: Sequence[list[int]], ids2: Sequence[list[int]],
                      costs: _LabelCosts,
                      tree_names: Callable[[int, int], tuple[str, str]]) -> None:
    """Raises OverflowError, before anything is computed, when for some
    tree of side 1 and some of side 2 the summed delete costs of the one and
    insert costs of the other, the cost of the script that deletes the one
    and inserts the other and so the largest distance the pair can have,
    exceed what the result holds: 2147483647 for integer costs, the largest
    float for real ones. Only when the largest cost times the largest tree
    could exceed it are the trees summed one by one."""
    _, delete, insert, relabel, _ = costs
    real = isinstance(relabel, float)
    largest: Cost = sys.float_info.max if real else INT32[-1]
    if not ids1 or not ids2 or _size_bound(ids1, delete) + _size_bound(ids2, insert) <= largest:
        return
    deleted = [_total(ids, delete) for ids in ids1]
    inserted = [_total(ids, insert) for ids in ids2]
    row = max(range(len(deleted)), key=deleted.__getitem__)
    column = max(range(len(inserted)), key=inserted.__getitem__)
    if deleted[row] + inserted[column] <= largest:
        return
    name1, name2 = tree_names(row, column)
    raise OverflowError(
        f"the delete costs of {name1} ({_shown_sum(deleted[row], real)}) and the insert costs of "
        f"{name2} ({_shown_sum(inserted[column], real)}) sum to more than {largest}, "
        f"{'the largest float' if real else 'the largest integer distance'}: the distance "
        "could overflow")


def _size_bound(side: Sequence[list[int]], per_id: list[Cost]) -> Cost:
    """A bound on the summed costs of every tree of a side: the dearest
    cost times the largest tree."""
    most = max(per_id, default=0) if per_id else 1
    return most * max((len(ids) for ids in side), default=0)


def _shown_sum(total: Cost, real: bool) -> str:
    if not real:
        return str(total)
    return repr(float(total)) if math.isfinite(total) else "beyond the largest float"
