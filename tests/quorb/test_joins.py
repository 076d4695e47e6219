"""quorb.join and quorb.nearest against the matrices they stand in for, on
real trees with near-duplicates and on random ones; their edge cases, errors
and Ctrl-C."""

import random
import textwrap

import numpy as np
import pytest

import quorb
from support.cost_reference import random_tree
from support.data_files import DATA_DIR
from support.interrupts import assert_ctrl_c_stops
from support.perturbations import perturbed_collection

LABEL_COSTS = quorb.Costs(delete={"a": 2}, insert=1, relabel={("a", "b"): 3, ("1", "2"): 0})


@pytest.fixture(scope="module")
def collections():
    """Real trees of up to 40 nodes with perturbed copies of some, and random
    trees over four labels."""
    lines = (DATA_DIR / "real_trees_299.txt").read_text().splitlines()
    real = [tree for tree in map(quorb.Tree.from_bracket, filter(None, lines)) if len(tree) <= 40]
    near = real[:24] + perturbed_collection(real[:8], 32, 4, seed=3)
    rng = random.Random(5)
    generated = [random_tree(rng, rng.randint(1, 10)) for _ in range(40)]
    return {"real": near, "generated": generated}


def matrix_pairs(matrix, cut, one_collection):
    """The (first, second, distance) arrays of a matrix's entries within the
    cut, by (first, second)."""
    within = matrix <= cut
    if one_collection:
        within &= np.triu(np.ones(matrix.shape, dtype=bool), 1)
    first, second = np.nonzero(within)
    return first, second, matrix[first, second]


@pytest.mark.parametrize("name", ["real", "generated"])
@pytest.mark.parametrize("costs", [None, LABEL_COSTS], ids=["unit", "label costs"])
@pytest.mark.parametrize("max_distance", [0, 1, 5])
def test_join_is_the_matrix_within_the_bound(collections, name, costs, max_distance):
    trees = collections[name]
    pairs = quorb.join(trees, max_distance=max_distance, costs=costs, workers=2)
    expected = matrix_pairs(quorb.pairwise(trees, costs=costs), max_distance, True)
    for found, wanted in zip(pairs, expected):
        assert found.dtype == np.int32
        np.testing.assert_array_equal(found, wanted)
    assert pairs.shape == (len(trees), len(trees))
    queries, choices = trees[:9], trees[9:]
    pairs = quorb.join(queries, choices, max_distance=max_distance, costs=costs)
    expected = matrix_pairs(quorb.cdist(queries, choices, costs=costs), max_distance, False)
    for found, wanted in zip(pairs, expected):
        np.testing.assert_array_equal(found, wanted)
    assert pairs.shape == (9, len(choices))


def stable_nearest(matrix, k, max_distance, one_collection):
    """Each row's k nearest by a stable sort, itself excluded and padded as
    quorb.nearest pads."""
    matrix = matrix.astype(np.int64)
    beyond = quorb.joins.NO_NEIGHBOUR if max_distance is None else max_distance + 1
    if one_collection:
        np.fill_diagonal(matrix, np.iinfo(np.int64).max)
    order = np.argsort(matrix, axis=1, kind="stable")[:, :k]
    distances = np.take_along_axis(matrix, order, axis=1)
    outside = distances > (beyond - 1)
    order[outside], distances[outside] = -1, beyond
    pad = k - order.shape[1]
    return (np.pad(order, ((0, 0), (0, pad)), constant_values=-1),
            np.pad(distances, ((0, 0), (0, pad)), constant_values=beyond))


@pytest.mark.parametrize("name", ["real", "generated"])
@pytest.mark.parametrize("max_distance", [None, 2])
@pytest.mark.parametrize("costs", [None, LABEL_COSTS], ids=["unit", "label costs"])
def test_nearest_is_a_stable_sort_of_the_matrix_rows(collections, name, max_distance, costs):
    trees = collections[name]
    for k in (1, 4):
        indices, distances = quorb.nearest(trees, k=k, max_distance=max_distance, costs=costs,
                                           workers=2)
        assert indices.dtype == distances.dtype == np.int32
        assert indices.shape == (len(trees), k)
        expected = stable_nearest(quorb.pairwise(trees, costs=costs), k, max_distance, True)
        np.testing.assert_array_equal(indices, expected[0])
        np.testing.assert_array_equal(distances, expected[1])
        queries, choices = trees[:7], trees[7:]
        found = quorb.nearest(queries, choices, k=k, max_distance=max_distance, costs=costs)
        expected = stable_nearest(quorb.cdist(queries, choices, costs=costs), k, max_distance,
                                  False)
        np.testing.assert_array_equal(found[0], expected[0])
        np.testing.assert_array_equal(found[1], expected[1])


def test_empty_collections_one_tree_and_k_beyond_the_collection():
    empty = quorb.join([], max_distance=2)
    assert [len(array) for array in empty] == [0, 0, 0] and empty.shape == (0, 0)
    assert quorb.join(["{a}"], [], max_distance=2).shape == (1, 0)
    assert len(quorb.join(["{a}"], max_distance=2).first) == 0
    indices, distances = quorb.nearest([], k=3)
    assert indices.shape == distances.shape == (0, 3)
    indices, distances = quorb.nearest(["{a}"], k=2)
    assert indices.tolist() == [[-1, -1]]
    assert distances.tolist() == [[quorb.joins.NO_NEIGHBOUR] * 2]
    indices, distances = quorb.nearest(["{a}", "{b}", "{a}"], k=4, max_distance=0)
    assert indices.tolist() == [[2, -1, -1, -1], [-1] * 4, [0, -1, -1, -1]]
    assert distances.tolist() == [[0, 1, 1, 1], [1] * 4, [0, 1, 1, 1]]
    indices, distances = quorb.nearest(["{a}"], ["{b}", "{a{b}}"], k=5)
    assert indices.tolist() == [[0, 1, -1, -1, -1]]


# Each row: the call; the exception; text of its message.
BAD_ARGUMENTS = {
    "join without a bound": (lambda: quorb.join(["{a}"], max_distance=None), TypeError,
                             "join needs max_distance"),
    "negative bound": (lambda: quorb.join(["{a}"], max_distance=-1), ValueError,
                       "max_distance is -1"),
    "bound of another type": (lambda: quorb.join(["{a}"], max_distance="1"), TypeError,
                              "max_distance must be an int"),
    "no neighbours": (lambda: quorb.nearest(["{a}"], k=0), ValueError, "k is 0"),
    "k of another type": (lambda: quorb.nearest(["{a}"], k=True), TypeError,
                          "k must be an int"),
    "workers of another type": (lambda: quorb.nearest(["{a}"], workers="2"), TypeError,
                                "workers must be an int"),
    "real costs": (lambda: quorb.join(["{a}"], max_distance=1, costs=quorb.Costs(delete=0.5)),
                   ValueError, "integer costs"),
    "a cut-off for real costs": (lambda: quorb.nearest(["{a}"], max_distance=1.5), TypeError,
                                 r"max_distance must be an integer \(int, NumPy integer\) "
                                 "from 0 to 2147483646 or None, not float"),
    "a choice that is no tree": (lambda: quorb.join(["{a}"], [3], max_distance=1), TypeError,
                                 "choices"),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_arguments_are_refused_clearly(case):
    call, error, message = case
    with pytest.raises(error, match=message):
        call()


MAX_DISTANCE_TREES = ["{a{b}{c}}", "{a{b}}", "{x}"]

# Each row: a call with the bound given; whether it takes real bounds.
BOUNDED_DOORS = {
    "distance": (lambda k: quorb.distance("{a{b}{c}}", "{x}", max_distance=k), False),
    "edit_mapping": (lambda k: getattr(quorb.edit_mapping("{a{b}}", "{a}", max_distance=k),
                                       "distance", None), False),
    "choose_algorithm": (lambda k: quorb.choose_algorithm("{a{b}}", "{a}", max_distance=k),
                         False),
    "pairwise": (lambda k: quorb.pairwise(MAX_DISTANCE_TREES, max_distance=k).tolist(), True),
    "cdist": (lambda k: quorb.cdist(MAX_DISTANCE_TREES, ["{a}"], max_distance=k).tolist(),
              True),
    "join": (lambda k: quorb.join(MAX_DISTANCE_TREES, max_distance=k).distance.tolist(),
             False),
    "nearest": (lambda k: quorb.nearest(MAX_DISTANCE_TREES, k=2,
                                        max_distance=k)[1].tolist(), False),
}


@pytest.mark.parametrize("door, reals", BOUNDED_DOORS.values(), ids=BOUNDED_DOORS.keys())
def test_every_max_distance_follows_one_rule(door, reals):
    for integer in (np.int64(1), np.uint8(1)):
        assert door(integer) == door(1)
    if reals:
        assert door(np.float32(1.5)) == door(1.5)
    else:
        with pytest.raises(TypeError, match=r"^max_distance must be an integer \(int, NumPy "
                                             r"integer\) from 0 to 2147483646 or None, not "
                                             "float32$"):
            door(np.float32(1.5))
    refused = [(True, TypeError, "not bool"), ("1", TypeError, "not str"),
               (-1, ValueError, "max_distance is -1: it is from 0 to 2147483646"),
               (2**31 - 1, ValueError, "max_distance is 2147483647")]
    if reals:
        refused.append((float("nan"), ValueError, "max_distance is nan: it is a finite number"))
    for value, error, message in refused:
        with pytest.raises(error, match=message):
            door(value)


def test_pairs_to_sparse_keeps_zeros_and_the_shape():
    pytest.importorskip("scipy")
    # Every pair of the equal trees at distance 0, each kept.
    sparse = quorb.join(["{a}", "{a}", "{b{c}}", "{a}"], max_distance=1).to_sparse().tocoo()
    assert sparse.shape == (4, 4)
    assert sorted(zip(sparse.row.tolist(), sparse.col.tolist(), sparse.data.tolist())) == [
        (0, 1, 0), (0, 3, 0), (1, 3, 0)]
    pairs = quorb.join(["{a}"], ["{b}", "{a}", "{c}"], max_distance=1)
    first, second, distance = pairs
    assert (first.tolist(), second.tolist(), distance.tolist()) == ([0, 0, 0], [0, 1, 2],
                                                                    [1, 0, 1])
    sparse = pairs.to_sparse()
    assert sparse.shape == (1, 3) and sparse.nnz == 3 and sparse.toarray().tolist() == [[1, 0, 1]]


def test_pairs_built_in_any_order_give_the_same_sparse_array():
    pytest.importorskip("scipy")
    assert quorb.Pairs([1, 0], [0, 1], [3, 4]).to_sparse().toarray().tolist() == [[0, 4],
                                                                                  [3, 0]]
    rng = np.random.default_rng(3)
    cells = rng.choice(6 * 7, size=20, replace=False)
    first, second, distance = cells // 7, cells % 7, rng.integers(0, 5, size=20)
    expected = np.zeros((6, 7), dtype=int)
    expected[first, second] = distance
    sparse = quorb.Pairs(first, second, distance, (6, 7)).to_sparse()
    assert sparse.nnz == 20 and (sparse.toarray() == expected).all()
    assert quorb.Pairs([], [], []).to_sparse().shape == (0, 0)


# Each row: the arguments of a Pairs built by hand; words of the error.
BAD_PAIRS = {
    "lengths differ": (([0], [0, 1], [1]), "have 1, 2, 1 entries"),
    "an index beyond the shape": (([0, 5], [0, 1], [1, 2], (4, 4)),
                                  r"first\[1\] is 5: outside shape \(4, 4\)"),
    "a column beyond the shape": (([0], [2], [1], (1, 2)), r"second\[0\] is 2: outside"),
    "a negative index": (([0, -1], [0, 0], [1, 1]), r"first\[1\] is -1: indices are 0 or more"),
    "float indices": (([0.5], [0], [1]), "first is a 1-dimensional array of float64"),
    "a matrix of indices": (([[0]], [[0]], [[1]]), "first is a 2-dimensional array"),
    "distances that are no numbers": (([0], [0], ["x"]), "distance is .* of numbers"),
    "a shape of one side": (([0], [0], [1], (2,)), r"shape is \(2,\)"),
}


@pytest.mark.parametrize("arguments, words", BAD_PAIRS.values(), ids=BAD_PAIRS.keys())
def test_pairs_built_by_hand_are_checked(arguments, words):
    with pytest.raises(ValueError, match=words):
        quorb.Pairs(*arguments)


def test_a_pair_given_twice_has_no_sparse_array():
    pytest.importorskip("scipy")
    with pytest.raises(ValueError, match=r"the pair \(0, 1\) is given twice \(entries 0 and 2\)"):
        quorb.Pairs([0, 1, 0], [1, 0, 1], [1, 2, 3]).to_sparse()


INTERRUPTED_CHILD = textwrap.dedent("""
    import sys, time
    import quorb
    from support.shapes import by_role, zigzag_shape
    # Zig-zag spines within the bound of each other: minutes of work per pair.
    trees = [quorb.Tree(*by_role(zigzag_shape(1801), label, "b")) for label in "acde"]
    print("ready", flush=True)
    try:
        quorb.join(trees, max_distance=5000, workers=int(sys.argv[1]))
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", len(quorb.join(["{a{b}}", "{a}"], max_distance=1).first), flush=True)
""")


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_a_long_join_and_the_process_computes_again(workers):
    assert_ctrl_c_stops(INTERRUPTED_CHILD, str(workers))


# One query against thousands of random trees: seconds of pairs, each too
# small to poll on its own.
INTERRUPTED_QUERY = textwrap.dedent("""
    import random, sys, time
    import quorb
    from support.cost_reference import random_tree
    rng = random.Random(5)
    choices = [random_tree(rng, rng.randint(150, 250)) for _ in range(3000)]
    query = random_tree(rng, 200)
    print("ready", flush=True)
    try:
        quorb.nearest([query], choices, k=1, workers=int(sys.argv[1]))
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", quorb.nearest(["{a}"], ["{b}", "{a}"], k=1)[0][0, 0], flush=True)
""")


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_a_nearest_neighbour_query_while_it_runs(workers):
    assert_ctrl_c_stops(INTERRUPTED_QUERY, str(workers), delay=0.3)
