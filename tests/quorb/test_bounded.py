"""The bounded algorithm through quorb: distances under max_distance, the
bounded algorithm forced and chosen, mappings under a bound, matrices, and
large similar pairs whose distance is known by construction."""

import random
from collections.abc import Mapping

import pytest

import quorb
from support.address_limit import output_under_address_limit
from support.cost_reference import ALPHABET, random_costs, random_tree, reference
from support.interrupts import assert_ctrl_c_stops
from support.mapping_check import check_mapping
from support.shapes import (document_shape, edited_at_known_distance, path_shape, to_preorder,
                            zigzag_shape)

_TAGS = ("div", "p", "span", "a", "li", "ul", "td", "tr", "b", "i")


def document(n, seed, max_depth=15):
    rng = random.Random(seed)
    shape = document_shape(n, rng, max_depth)
    return to_preorder([rng.choice(_TAGS) for _ in shape], shape)


def known_pair(labels, parents, relabels, leaves, seed=1):
    """Two trees relabels + leaves apart, as shapes.edited_at_known_distance
    builds them."""
    edited = edited_at_known_distance(labels, parents, relabels, leaves, random.Random(seed))
    return quorb.Tree(labels, parents), quorb.Tree(*edited), relabels + leaves


def similar_cases(seed):
    """Random small pairs, half of them a tree and a copy of it a few edits
    away, under random costs of every form (some deletes and inserts free)."""
    rng = random.Random(seed)
    for case in range(300):
        tree1 = random_tree(rng, rng.randint(1, 10))
        if case % 2:
            labels, parents = edited_at_known_distance(tree1.labels, tree1.parents,
                                                       min(len(tree1), rng.randint(0, 2)),
                                                       rng.randint(0, 2), rng)
            # Labels the random costs know.
            tree2 = quorb.Tree([label if label in ALPHABET else rng.choice(ALPHABET)
                                for label in labels], parents)
        else:
            tree2 = random_tree(rng, rng.randint(1, 10))
        yield tree1, tree2, random_costs(rng) if case % 3 else None


def bounds_around(distance):
    whole = int(distance)
    return sorted({0, max(whole - 1, 0), whole // 2, whole, whole + 1, 3 * whole + 2})


def scaled(costs, factor):
    """`costs` with every number it states times `factor`: 1 keeps integer
    costs, 0.25 makes reals exact in binary, 0.1 reals that are not. Labels
    and pairs a mapping leaves out keep their default costs."""
    if costs is None or factor == 1:
        return costs

    def times(cost):
        if isinstance(cost, (int, float)):
            return cost * factor
        if isinstance(cost, Mapping):
            return {key: value * factor for key, value in cost.items()}
        return lambda *labels: cost(*labels) * factor

    return quorb.Costs(delete=times(costs.delete), insert=times(costs.insert),
                       relabel=times(costs.relabel))


# Tenths are not exact in binary: sums may round either way, and a distance
# within rounding of the bound may be reported either side of it.
ROUNDING = 1e-9
COST_SCALES = {"integer costs": 1, "quarters": 0.25, "tenths": 0.1}
ALGORITHMS = ("auto", "keyroot", "path", "bounded")


def near(expected):
    return pytest.approx(expected, rel=0, abs=ROUNDING)


def answer_under_bound(found, expected, k):
    """Whether `found` is what a call with max_distance=k answers for a pair
    at distance `expected`: the distance up to k and k + 1 above it."""
    if abs(expected - k) <= ROUNDING:
        return found == near(expected) or found == k + 1
    return found == (near(expected) if expected < k else k + 1)


@pytest.mark.parametrize("factor", COST_SCALES.values(), ids=COST_SCALES.keys())
def test_max_distance_is_exact_up_to_the_bound_and_one_more_above(factor):
    for tree1, tree2, random_form in similar_cases(3):
        costs = scaled(random_form, factor)
        expected = reference(tree1, tree2, costs or quorb.Costs())
        for algorithm in ALGORITHMS:
            assert quorb.distance(tree1, tree2, costs=costs, algorithm=algorithm) == \
                near(expected), (tree1, tree2, costs, algorithm)
            for k in bounds_around(expected):
                found = quorb.distance(tree1, tree2, costs=costs, algorithm=algorithm,
                                       max_distance=k)
                assert answer_under_bound(found, expected, k), (tree1, tree2, costs, algorithm, k)


@pytest.mark.parametrize("factor", COST_SCALES.values(), ids=COST_SCALES.keys())
def test_mappings_under_a_bound_are_valid_and_cost_the_distance(factor):
    for tree1, tree2, random_form in similar_cases(4):
        costs = scaled(random_form, factor)
        expected = reference(tree1, tree2, costs or quorb.Costs())
        for algorithm in ALGORITHMS:
            for k in bounds_around(expected):
                mapping = quorb.edit_mapping(tree1, tree2, costs=costs, algorithm=algorithm,
                                             max_distance=k)
                if mapping is None:
                    assert expected > k - ROUNDING, (tree1, tree2, costs, algorithm, k)
                    continue
                assert mapping.distance == near(expected) and expected < k + ROUNDING
                check_mapping(mapping.pairs, tree1.parents, tree2.parents)
                assert sum(operation.cost for operation in mapping.operations()) == \
                    near(expected), (tree1, tree2, costs, algorithm, k)


@pytest.mark.parametrize("factor", COST_SCALES.values(), ids=COST_SCALES.keys())
def test_matrices_under_a_bound_hold_the_reference_distances(factor):
    # The lower bounds that spare a matrix its pairs must hold under every
    # form: per label, free deletes and inserts, reals, and the label
    # multisets' bound under one relabel cost below 2.
    cases = list(similar_cases(5))
    trees = [tree for tree1, tree2, _ in cases[:4] for tree in (tree1, tree2)]
    forms = [scaled(random_form, factor) for _, _, random_form in cases[:12]]
    for costs in forms + [quorb.Costs(relabel=1.5 * factor)]:
        expected = [[reference(tree1, tree2, costs or quorb.Costs()) for tree2 in trees]
                    for tree1 in trees]
        for k in (0, 1, 3):
            for matrix in (quorb.pairwise(trees, costs=costs, max_distance=k),
                           quorb.cdist(trees, trees, costs=costs, max_distance=k, workers=2)):
                for i, row in enumerate(expected):
                    for j, distance in enumerate(row):
                        assert answer_under_bound(matrix[i, j], distance, k), (i, j, costs, k)


_SIMILAR_25 = ("{a{a}{c{a{b}{a{c{c}{b{b{b}{a{a{c}{c{b{a}{a{c}{b}}}{b}}}{c}}}{c}}}{a}}}{c}}}",
               "{a{a}{c{a{b{a}}{a{c{c}{b{b{b}{a{a{c}{c{b{a}{a{c}{b}}}{b}}}{c}}}{c}}}{a}}}{c}}}")
# Pairs whose edit inserts a node that costs more than the first bound tried:
# capped at the bound, its cost must still count in full.
COSTLY_INSERTS = {
    "a leaf against a parent": ("{a}", "{a{b}}", quorb.Costs(insert={"b": 2.0}), 2.0),
    "25 nodes, one inserted": (*_SIMILAR_25, quorb.Costs(insert={"a": 2.0}), 2.0),
}


@pytest.mark.parametrize("tree1, tree2, costs, expected", COSTLY_INSERTS.values(),
                         ids=COSTLY_INSERTS.keys())
def test_a_costly_insert_counts_in_full(tree1, tree2, costs, expected):
    assert quorb.distance(tree1, tree2, costs=costs, algorithm="bounded") == expected
    assert quorb.distance(tree1, tree2, costs=costs, max_distance=1) == 2
    assert quorb.distance(tree1, tree2, costs=costs, max_distance=2) == expected
    mapping = quorb.edit_mapping(tree1, tree2, costs=costs, algorithm="bounded")
    assert mapping.distance == sum(op.cost for op in mapping.operations()) == expected
    assert quorb.pairwise([tree1, tree2], costs=costs, max_distance=1)[0, 1] == 2


def test_the_choice_names_the_bounded_algorithm_where_its_band_is_cheaper():
    tree1, tree2, _ = known_pair(*document(3000, seed=5), relabels=1, leaves=1)
    assert quorb.choose_algorithm(tree1, tree2, max_distance=3) == "bounded"
    assert quorb.choose_algorithm(tree1, tree2, costs=quorb.Costs(insert=0),
                                  max_distance=3) != "bounded"
    small1, small2, _ = known_pair(*document(60, seed=5), relabels=1, leaves=1)
    assert quorb.choose_algorithm(small1, small2) == "keyroot"


def test_a_lower_bound_above_the_bound_answers_at_once():
    # A difference in size far above the bound: no table is ever built.
    small, large = quorb.Tree(["a"], [-1]), quorb.Tree(*to_preorder(["a"] * 10**5,
                                                                    path_shape(10**5)))
    assert quorb.distance(small, large, max_distance=5) == 6
    assert quorb.edit_mapping(small, large, max_distance=5) is None


# Trees far too large for any full table, whose distance is known; each is
# within its first bound, which the label multisets give exactly. The
# zig-zag, the bounded algorithm's costliest shape, is measured for its
# distance only.
LARGE_PAIRS = {
    "100,000-node documents 20 edits apart": (lambda: known_pair(
        *document(100_000, seed=1), relabels=10, leaves=10), True),
    "100,000-node paths a relabel apart": (lambda: known_pair(
        ["x"] * 100_000, to_preorder(["x"] * 100_000, path_shape(100_000))[1], 1, 0), True),
    "20,000-node zig-zags 2 edits apart": (lambda: known_pair(
        *to_preorder(["z"] * 20_000, zigzag_shape(20_000)), relabels=1, leaves=1), False),
}


@pytest.mark.parametrize("make, with_mapping", LARGE_PAIRS.values(), ids=LARGE_PAIRS.keys())
def test_large_similar_pairs_get_their_exact_distance_and_mapping(make, with_mapping):
    tree1, tree2, expected = make()
    assert quorb.distance(tree1, tree2, max_distance=expected) == expected
    if with_mapping:
        assert quorb.distance(tree1, tree2) == expected
        mapping = quorb.edit_mapping(tree1, tree2)
        assert mapping.distance == expected
        assert sum(operation.cost for operation in mapping.operations()) == expected


def test_the_mapping_of_two_large_documents_keeps_ancestry_and_order():
    tree1, tree2, expected = known_pair(*document(600, seed=2), relabels=3, leaves=4)
    mapping = quorb.edit_mapping(tree1, tree2, max_distance=20)
    assert mapping.distance == expected
    check_mapping(mapping.pairs, tree1.parents, tree2.parents)


def test_matrices_under_a_bound_equal_the_unbounded_matrices_cut_off():
    base = document(400, seed=6)
    trees = [quorb.Tree(*base)] + [
        known_pair(*base, relabels=r, leaves=s, seed=r + s)[1] for r, s in
        ((0, 1), (2, 3), (5, 5), (9, 8))]
    full = quorb.pairwise(trees)
    for k in (0, 4, 12):
        assert (quorb.pairwise(trees, max_distance=k, workers=2) == full.clip(max=k + 1)).all()
        assert (quorb.cdist(trees[:2], trees, max_distance=k) ==
                full[:2].clip(max=k + 1)).all()


def test_a_band_that_does_not_fit_is_a_memory_error_saying_how_much_it_needs():
    refusal, after = output_under_address_limit("""
        import quorb
        labels = ["x"] * 200_000
        path = quorb.Tree(labels, list(range(-1, 200_000 - 1)))
        # The same labels, as a star: no lower bound rules the pair out.
        star = quorb.Tree(labels, [-1] + [0] * (200_000 - 1))
    """, """
        try:
            quorb.distance(path, star, algorithm="bounded", max_distance=5000)
        except MemoryError as error:
            print(error)
        print(quorb.distance(path, star, max_distance=3))
    """, headroom_mib=200)
    assert "bounded programme's band" in refusal and "GiB" in refusal
    assert after == "4"


@pytest.mark.parametrize("delay", [0.05, 0.3], ids=["costs and bounds", "band"])
def test_ctrl_c_stops_a_bounded_call_on_large_documents_before_its_tables(delay):
    # Half a gigabyte of band to fill after the labels and the lower bound,
    # then minutes of tables.
    assert_ctrl_c_stops("""
import random, time
import quorb
from support.shapes import document_shape, edited_at_known_distance, to_preorder
rng = random.Random(1)
shape = document_shape(200_000, rng, 15)
labels, parents = to_preorder([rng.choice("abcdefghij") for _ in shape], shape)
tree = quorb.Tree(labels, parents)
other = quorb.Tree(*edited_at_known_distance(labels, parents, 10, 10, rng))
print("ready", flush=True)
try:
    quorb.distance(tree, other, algorithm="bounded", max_distance=150)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print("after", quorb.distance("{a}", "{b}", algorithm="bounded"), flush=True)
""", delay=delay)


def test_ctrl_c_stops_a_long_bounded_call():
    assert_ctrl_c_stops("""
import time
import quorb
from support.shapes import to_preorder, zigzag_shape
labels, parents = to_preorder(["z"] * 30_000, zigzag_shape(30_000))
tree = quorb.Tree(labels, parents)
print("ready", flush=True)
try:
    quorb.distance(tree, tree, algorithm="bounded", max_distance=400)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print("after", quorb.distance("{a}", "{b}", algorithm="bounded"), flush=True)
""")
