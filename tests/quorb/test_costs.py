"""Costs: what a call may be given, frozen once built, equal labels free in
every form, compared by value, and relabel costs that never take a table
over the whole corpus."""

import math
import pickle
import random

import numpy as np
import pytest

import quorb
from quorb.costs import _NodeRelabelCosts
from support.address_limit import output_under_address_limit
from support.cost_reference import label_cost_of, random_cases, reference, relabel_cost_of
from support.mapping_check import check_mapping
from support.tree_reference import reference_distance

# Each row: the costs that are refused, the error, and words of its message.
REFUSED = {
    "costs as a dict": (lambda: quorb.distance("{a}", "{b}", costs={"delete": 2}),
                        TypeError, "quorb.Costs"),
    "costs as a dict to a matrix": (lambda: quorb.pairwise(["{a}"], costs={"delete": 2}),
                                    TypeError, "quorb.Costs"),
    "costs as a dict to cdist": (lambda: quorb.cdist(["{a}"], ["{b}"], costs=3),
                                 TypeError, "quorb.Costs"),
    "costs as a dict to a mapping": (lambda: quorb.edit_mapping("{a}", "{b}", costs=[1]),
                                     TypeError, "quorb.Costs"),
    "a string as a relabel key": (lambda: quorb.Costs(relabel={"ab": 0}), ValueError, "'ab'"),
    "a triple as a relabel key": (lambda: quorb.Costs(relabel={("a", "b", "c"): 0}),
                                  ValueError, "('a', 'b', 'c')"),
    "a number in a relabel key": (lambda: quorb.Costs(relabel={("a", 1): 0}),
                                  ValueError, "('a', 1)"),
    "a number as a delete key": (lambda: quorb.Costs(delete={1: 2}), ValueError, "key 1"),
    "an equal pair that costs something": (lambda: quorb.Costs(relabel={("a", "a"): 2}),
                                           ValueError, "('a', 'a')"),
    "a negative insert cost": (lambda: quorb.Costs(insert=-1), ValueError, "insert"),
    "a negative mapping value": (lambda: quorb.Costs(delete={"a": -3}), ValueError, "'a'"),
    "a negative float": (lambda: quorb.Costs(relabel=-0.5), ValueError, "-0.5, a negative"),
    "NaN": (lambda: quorb.Costs(delete=math.nan), ValueError, "delete cost is NaN"),
    "an infinity": (lambda: quorb.Costs(insert=math.inf), ValueError, "inf, an infinity"),
    "an infinity in a mapping": (lambda: quorb.Costs(relabel={("a", "b"): -math.inf}),
                                 ValueError, "-inf, an infinity"),
    "a string": (lambda: quorb.Costs(relabel="1"), ValueError, "'1'"),
    "a bool": (lambda: quorb.Costs(delete=True), ValueError, "True"),
    "an int beyond 32 bits": (lambda: quorb.Costs(relabel={("a", "b"): 2**31}), ValueError,
                              "2147483647"),
    "a callable's bad result": (
        lambda: quorb.distance("{a}", "{b}", costs=quorb.Costs(relabel=lambda a, b: "1")),
        ValueError, "('a', 'b')"),
    "a callable's NaN": (
        lambda: quorb.distance("{a}", "{b}", costs=quorb.Costs(delete=lambda a: math.nan)),
        ValueError, "delete cost of 'a' is NaN"),
    "a callable's negative float": (
        lambda: quorb.pairwise(["{a}", "{b}"], costs=quorb.Costs(relabel=lambda a, b: -1e-9)),
        ValueError, "a negative"),
    "a node matrix's infinity": (lambda: _NodeRelabelCosts([[0.5, math.inf]]), ValueError,
                                 "row 0, column 1 is inf"),
}


@pytest.mark.parametrize("call, error, words", REFUSED.values(), ids=REFUSED.keys())
def test_refused_costs_say_what_is_wrong(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_costs_are_frozen_at_construction():
    delete = {"a": 5}
    relabel = {("a", "b"): 4}
    costs = quorb.Costs(delete=delete, relabel=relabel)
    trees = ["{a{a}}", "{b}"]
    before = (quorb.distance(*trees, costs=costs),
              quorb.edit_mapping(*trees, costs=costs).operations(),
              quorb.pairwise(trees, costs=costs))
    delete["a"] = -10
    relabel["a", "b"] = -10
    relabel["a", "a"] = 7
    after = (quorb.distance(*trees, costs=costs),
             quorb.edit_mapping(*trees, costs=costs).operations(),
             quorb.pairwise(trees, costs=costs))
    assert before[:2] == after[:2] and (before[2] == after[2]).all()
    assert costs.delete == {"a": 5}
    with pytest.raises(TypeError):
        costs.relabel["a", "b"] = 0


def test_equal_labels_cost_nothing_in_every_form():
    asked = []

    def relabel(a, b):
        asked.append((a, b))
        return 9

    tree = "{a{b}{a{c}}}"
    for costs in (quorb.Costs(relabel=relabel), quorb.Costs(relabel=9),
                  quorb.Costs(relabel={("a", "a"): 0, ("a", "b"): 9})):
        assert quorb.distance(tree, tree, costs=costs) == 0
        assert quorb.edit_mapping(tree, tree, costs=costs).distance == 0
        assert not quorb.pairwise([tree, tree], costs=costs).any()
    assert asked and all(a != b for a, b in asked)


def test_costs_compare_and_hash_by_value():
    def relabel(a, b):
        return 2

    same = [quorb.Costs(delete={"a": 2}, relabel={("a", "b"): 3}),
            quorb.Costs(delete=dict(a=2), relabel={("a", "b"): 3})]
    assert same[0] == same[1] and hash(same[0]) == hash(same[1])
    assert len({*same, pickle.loads(pickle.dumps(same[0]))}) == 1
    assert quorb.Costs(relabel={("a", "b"): 3}) != quorb.Costs(relabel={("a", "b"): 4})
    assert quorb.Costs(relabel=relabel) == quorb.Costs(relabel=relabel)
    assert hash(quorb.Costs(relabel=relabel)) == hash(quorb.Costs(relabel=relabel))
    assert quorb.Costs(relabel=relabel) != quorb.Costs(relabel=lambda a, b: 2)
    assert _NodeRelabelCosts([[1]]) == _NodeRelabelCosts([[1]]) != quorb.Costs()


def test_each_operation_costs_what_the_reference_says():
    for tree1, tree2, costs in random_cases(21):
        labels1, labels2 = tree1.labels, tree2.labels
        for op in quorb.edit_mapping(tree1, tree2, costs=costs).operations():
            if op.kind == "delete":
                expected = label_cost_of(costs.delete, labels1[op.node1])
            elif op.kind == "insert":
                expected = label_cost_of(costs.insert, labels2[op.node2])
            else:
                expected = relabel_cost_of(costs.relabel, labels1[op.node1], labels2[op.node2])
            assert op.cost == expected, (tree1, tree2, costs, op)


@pytest.mark.parametrize("unit", [1, 0.25], ids=["int", "float"])
def test_node_relabel_costs_agree_with_the_raw_matrix(unit):
    rng = random.Random(4)
    trees = [quorb.Tree(["ab"[rng.randrange(2)] for _ in range(n)], [-1] + [0] * (n - 1))
             for n in (3, 4, 2)]
    nodes = sum(len(tree) for tree in trees)
    matrix = [[rng.randrange(6) * unit for _ in range(nodes)] for _ in range(nodes)]
    found = quorb.pairwise(trees, costs=_NodeRelabelCosts(matrix))
    assert found.dtype == (np.int32 if unit == 1 else np.float64)
    starts = np.cumsum([0] + [len(tree) for tree in trees])
    for i, tree1 in enumerate(trees):
        for j, tree2 in enumerate(trees):
            rows = [row[starts[j]:starts[j + 1]] for row in matrix[starts[i]:starts[i + 1]]]
            pair = quorb.distance(tree1, tree2, costs=_NodeRelabelCosts(rows))
            mapping = quorb.edit_mapping(tree1, tree2, costs=_NodeRelabelCosts(rows))
            expected = reference_distance(tree1.parents, tree2.parents,
                                          lambda v, w: rows[v][w])
            assert type(pair) is type(unit)
            assert found[i, j] == pair == mapping.distance == sum(
                op.cost for op in mapping.operations()) == expected, (i, j)


@pytest.mark.parametrize("algorithm", ["keyroot", "path"])
def test_real_costs_of_every_form_give_the_reference_distance_and_mapping(algorithm):
    for tree1, tree2, costs in random_cases(22, real=True, count=150):
        expected = reference(tree1, tree2, costs)
        found = quorb.distance(tree1, tree2, costs=costs, algorithm=algorithm)
        assert type(found) is float and abs(found - expected) < 1e-9, (tree1, tree2, costs)
    for tree1, tree2, costs in random_cases(23, real=True, count=150):
        mapping = quorb.edit_mapping(tree1, tree2, costs=costs)
        check_mapping(mapping.pairs, tree1.parents, tree2.parents)
        operations = mapping.operations()
        assert abs(mapping.distance - reference(tree1, tree2, costs)) < 1e-9
        assert abs(sum(op.cost for op in operations) - mapping.distance) < 1e-9
        assert all(type(op.cost) is float for op in operations)


def test_real_cost_matrices_give_the_reference_distances():
    cases = list(random_cases(24, real=True, count=8))
    trees = [tree for tree1, tree2, _ in cases for tree in (tree1, tree2)]
    for _, _, costs in cases:
        matrix = quorb.pairwise(trees[:6], costs=costs, workers=2)
        rectangle = quorb.cdist(trees[:3], trees[3:8], costs=costs, max_distance=2.5)
        assert matrix.dtype == rectangle.dtype == np.float64
        for i, tree1 in enumerate(trees[:6]):
            for j, tree2 in enumerate(trees[:6]):
                assert abs(matrix[i, j] - reference(tree1, tree2, costs)) < 1e-9
        for i, tree1 in enumerate(trees[:3]):
            for j, tree2 in enumerate(trees[3:8]):
                expected = reference(tree1, tree2, costs)
                assert rectangle[i, j] == (3.5 if expected > 2.5 else pytest.approx(expected))


def _chain(labels):
    """The tree that is one path, its labels from the root down."""
    return quorb.Tree.from_bracket("".join("{" + label for label in labels) + "}" * len(labels))


# Each row: two trees and costs that round, on deep shapes where the sums of
# insert costs the path strategy once offset its forests by rounded from each
# node of a path into the next.
DEEP_ROUNDING = {
    "a chain and itself, inserts of 0.3": ("a" * 8, "a" * 8, quorb.Costs(insert=0.3)),
    "a chain and itself, inserts of 0.7": ("a" * 8, "a" * 8, quorb.Costs(insert=0.7)),
    "a chain and a shorter one": ("aaa", "aa", quorb.Costs(delete=0.1, insert=2.3)),
    "long chains that differ in one label": (
        "a" * 200, "a" * 100 + "b" + "a" * 99,
        quorb.Costs(delete=0.1, insert=0.3, relabel=0.7)),
}


@pytest.mark.parametrize("algorithm", ["auto", "keyroot", "path", "bounded"])
@pytest.mark.parametrize("labels1, labels2, costs", DEEP_ROUNDING.values(),
                         ids=DEEP_ROUNDING.keys())
def test_real_costs_round_by_an_ulp_of_the_indel_total_per_node(algorithm, labels1, labels2,
                                                                costs):
    """Each addition of a distance rounds by at most half an ulp of the
    pair's total delete and insert cost, the largest sum on the way; a tree
    is at distance 0 from itself exactly."""
    tree1, tree2 = _chain(labels1), _chain(labels2)
    found = quorb.distance(tree1, tree2, costs=costs, algorithm=algorithm)
    if tree1 == tree2:
        assert found == 0.0
        return
    total = sum(label_cost_of(costs.delete, label) for label in labels1) + sum(
        label_cost_of(costs.insert, label) for label in labels2)
    tolerance = (len(tree1) + len(tree2)) * math.ulp(total)
    assert abs(found - reference(tree1, tree2, costs)) <= tolerance, found


# Each row: a call, and whether it computes in double precision.
ANY_FLOAT = {
    "int costs": (lambda: quorb.Costs(delete=2, relabel={("a", "b"): 3}), False),
    "a float number": (lambda: quorb.Costs(relabel=0.5), True),
    "1.0": (lambda: quorb.Costs(delete=1.0), True),
    "a float in a mapping, even where it is 1.0": (
        lambda: quorb.Costs(relabel={("a", "b"): 1.0}), True),
    "a callable's float": (lambda: quorb.Costs(insert=lambda label: 2.0), True),
    "a node matrix's float": (lambda: _NodeRelabelCosts([[0, 0.5], [1, 0]]), True),
}


@pytest.mark.parametrize("make_costs, real", ANY_FLOAT.values(), ids=ANY_FLOAT.keys())
def test_integer_costs_give_ints_and_any_float_gives_floats(make_costs, real):
    costs = make_costs()
    a, b = quorb.Tree(["a", "b"], [-1, 0]), quorb.Tree(["b", "a"], [-1, 0])
    mapping = quorb.edit_mapping(a, b, costs=costs)
    kind = float if real else int
    assert type(quorb.distance(a, b, costs=costs)) is kind
    assert type(mapping.distance) is kind and {type(op.cost) for op in mapping.operations()} == {kind}
    if not isinstance(costs, _NodeRelabelCosts):
        assert quorb.pairwise([a, b], costs=costs).dtype == (np.float64 if real else np.int32)
        assert quorb.cdist([a], [b], costs=costs, max_distance=1.5).dtype == np.float64


def _returns(value):
    return lambda *labels: value


# Each row: costs given as NumPy numbers, and the same as Python numbers.
NUMPY_NUMBERS = {
    "an int64 number": (lambda: quorb.Costs(delete=np.int64(2)),
                        lambda: quorb.Costs(delete=2)),
    "a uint8 in a mapping": (lambda: quorb.Costs(relabel={("a", "b"): np.uint8(3)}),
                             lambda: quorb.Costs(relabel={("a", "b"): 3})),
    "a callable's int32": (lambda: quorb.Costs(insert=_returns(np.int32(3))),
                           lambda: quorb.Costs(insert=_returns(3))),
    "a float32 number": (lambda: quorb.Costs(relabel=np.float32(0.5)),
                         lambda: quorb.Costs(relabel=0.5)),
    "a float64 in a mapping, where it is 1.0": (
        lambda: quorb.Costs(delete={"a": np.float64(1.0)}),
        lambda: quorb.Costs(delete={"a": 1.0})),
    "a callable's float64": (lambda: quorb.Costs(relabel=_returns(np.float64(0.25))),
                             lambda: quorb.Costs(relabel=_returns(0.25))),
}


@pytest.mark.parametrize("numpy_costs, python_costs", NUMPY_NUMBERS.values(),
                         ids=NUMPY_NUMBERS.keys())
def test_numpy_numbers_compute_as_the_python_numbers_of_their_kind(numpy_costs, python_costs):
    trees = ["{a{b}{c}}", "{b{a}}", "{a{b}{b{c}}}"]
    given, plain = numpy_costs(), python_costs()
    for a in trees:
        for b in trees:
            found, expected = (quorb.distance(a, b, costs=c) for c in (given, plain))
            assert (type(found), found) == (type(expected), expected)
            assert quorb.edit_mapping(a, b, costs=given).distance == expected
    matrix, expected_matrix = (quorb.pairwise(trees, costs=c) for c in (given, plain))
    assert matrix.dtype == expected_matrix.dtype and (matrix == expected_matrix).all()


def test_numpy_numbers_in_costs_equal_python_numbers():
    assert quorb.Costs(delete=np.int64(2), relabel={("a", "b"): np.float64(0.5)}) == \
        quorb.Costs(delete=2, relabel={("a", "b"): 0.5})
    assert quorb.Costs(delete=np.int64(1), insert=np.int8(1), relabel=np.uint16(1)).is_unit


# Each row: costs whose delete-everything and insert-everything sum for
# "{a{b}}" into "{a}" leaves the result's range.
SUMS_PAST_THE_RESULT = {
    "integers": (quorb.Costs(delete=2**31 - 1), "sum to more than 2147483647"),
    "reals": (quorb.Costs(delete=1e308), "sum to more than 1.7976931348623157e+308"),
    "reals from a callable": (quorb.Costs(insert=lambda label: 1e308, delete=1e308),
                              "(beyond the largest float)"),
}

# Each row: a door, called with the costs.
DOORS = {
    "distance": lambda costs: quorb.distance("{a{b}}", "{a}", costs=costs),
    "distance under a bound": lambda costs: quorb.distance("{a{b}}", "{a}", costs=costs,
                                                           max_distance=0),
    "edit_mapping": lambda costs: quorb.edit_mapping("{a{b}}", "{a}", costs=costs),
    # A bound prunes every pair of these, so nothing computed would notice.
    "pairwise under a bound": lambda costs: quorb.pairwise(["{a{b}}", "{a}"], costs=costs,
                                                           max_distance=0.5),
    "cdist": lambda costs: quorb.cdist(["{a{b}}"], ["{a}"], costs=costs),
    "join": lambda costs: quorb.join(["{a{b}}", "{a}"], costs=costs, max_distance=0),
    "nearest": lambda costs: quorb.nearest(["{a{b}}"], ["{a}"], k=1, costs=costs),
}


@pytest.mark.parametrize("door", DOORS.values(), ids=DOORS.keys())
@pytest.mark.parametrize("costs, words", SUMS_PAST_THE_RESULT.values(),
                         ids=SUMS_PAST_THE_RESULT.keys())
def test_sums_past_the_result_raise_overflow_at_every_door_before_computing(door, costs, words):
    real = costs.delete == 1e308
    if real and door in (DOORS["join"], DOORS["nearest"]):
        pytest.skip("joins and nearest neighbours take integer costs only")
    with pytest.raises(OverflowError) as raised:
        door(costs)
    assert words in str(raised.value) and "the delete costs of" in str(raised.value)


def test_sums_that_just_fit_are_computed():
    assert quorb.distance("{a{b}}", "{a}", costs=quorb.Costs(delete=2**30 - 1)) == 2**30 - 1
    assert quorb.distance("{a{b}}", "{a}", costs=quorb.Costs(delete=8e307)) == 8e307


def test_a_matrix_over_many_labels_with_one_relabel_entry_takes_linear_memory():
    # 20,000 distinct labels: a table over every pair of them would take
    # gigabytes; a table per pair of trees takes 1.6 KB.
    lines = output_under_address_limit("import quorb\n", """
        trees = [quorb.Tree([f"t{t}n{x}" for x in range(20)], [-1] + list(range(19)))
                 for t in range(1000)]
        costs = quorb.Costs(relabel={("t0n0", "t1n0"): 0})
        matrix = quorb.pairwise(trees, costs=costs, workers=2)
        print(matrix[0, 1], matrix[1, 0], matrix[2, 3], matrix.sum())
    """, headroom_mib=300)
    n = 1000
    assert lines == [f"19 20 20 {20 * (n * n - n) - 1}"]
