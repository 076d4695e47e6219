"""quorb.dask on a real two-process LocalCluster, against quorb.pairwise and
quorb.cdist, and the errors for arguments and costs that cannot work on a
worker, raised where the array is built."""

import random
import threading

import numpy as np
import pytest

import quorb
from support.cost_reference import random_tree

distributed = pytest.importorskip("distributed")
quorb_dask = pytest.importorskip("quorb.dask")


def module_level_delete(label):
    return 2 if label == "a" else 1


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_blocks_on_two_processes_equal_the_local_matrices(client):
    rng = random.Random(4)
    trees = [random_tree(rng, rng.randint(1, 15)) for _ in range(23)]
    # Symmetric (one triangle of blocks, the rest transposed) and not, and
    # real costs, which only a callable's result shows to be.
    for costs in (None, quorb.Costs(delete=module_level_delete, insert=1,
                                    relabel=lambda a, b: 2 * (a != b)),
                  quorb.Costs(relabel=lambda a, b: 0.5)):
        matrix = quorb_dask.pairwise(trees, costs=costs, block=5, max_distance=9)
        assert matrix.chunks == ((5, 5, 5, 5, 3),) * 2
        expected = quorb.pairwise(trees, costs=costs, max_distance=9)
        assert matrix.dtype == expected.dtype
        assert (client.compute(matrix).result() == expected).all()
        found = quorb_dask.cdist(trees[:7], trees, costs=costs, block=4)
        assert (client.compute(found).result() == quorb.cdist(trees[:7], trees,
                                                               costs=costs)).all()


def test_a_cost_that_does_not_pickle_is_named():
    lock = threading.Lock()
    costs = quorb.Costs(insert=lambda label: 1 + lock.locked())
    with pytest.raises(TypeError, match="the insert cost .* cannot be pickled"):
        quorb_dask.pairwise(["{a}", "{b}"], costs=costs)


# Each row: the arguments; the exception; text of its message.
BAD_OPTIONS = {
    "negative cut-off": ({"max_distance": -5}, ValueError, "max_distance is -5"),
    "cut-off of another type": ({"max_distance": "3"}, TypeError, "max_distance must be an int"),
    "workers of another type": ({"workers": 2.0}, TypeError, "workers must be an int"),
    "empty block": ({"block": 0}, ValueError, "block is 0"),
    "cut-off of normalised distances": ({"normalized": True, "max_distance": 2}, ValueError,
                                        "max_distance cuts distances, not normalized ones"),
    "costs of another type": ({"costs": {"delete": 2}}, TypeError,
                              "costs must be a quorb.Costs or None"),
}


@pytest.mark.parametrize("function", ["pairwise", "cdist"])
@pytest.mark.parametrize("options, exception, message", BAD_OPTIONS.values(),
                         ids=BAD_OPTIONS.keys())
def test_bad_options_are_refused_when_the_array_is_built(function, options, exception, message):
    trees = [["{a}", "{b}"]] * (1 if function == "pairwise" else 2)
    with pytest.raises(exception, match=message):
        getattr(quorb_dask, function)(*trees, **options)


def test_join_and_nearest_on_two_processes_equal_the_local_calls(client):
    rng = random.Random(8)
    trees = [random_tree(rng, rng.randint(1, 12)) for _ in range(31)]
    # Symmetric costs (either order of a block pair) and asymmetric ones.
    for costs in (None, quorb.Costs(delete=module_level_delete, insert=1)):
        for choices in (None, trees[:13]):
            sides = [trees] if choices is None else [trees, choices]
            expected = quorb.join(*sides, max_distance=3, costs=costs)
            found = client.compute(quorb_dask.join(*sides, max_distance=3, costs=costs,
                                                   block=6)).result()
            assert found.shape == expected.shape
            for part, wanted in zip(found, expected):
                assert (part == wanted).all()
            expected = quorb.nearest(*sides, k=4, costs=costs)
            found = client.compute(quorb_dask.nearest(*sides, k=4, costs=costs,
                                                      block=7)).result()
            assert (found[0] == expected[0]).all() and (found[1] == expected[1]).all()


@pytest.mark.parametrize("costs", [None, quorb.Costs(delete=module_level_delete, insert=1),
                                   quorb.Costs(relabel=lambda a, b: 0.5)],
                         ids=["unit", "asymmetric", "real"])
def test_normalised_matrices_equal_the_local_ones(costs):
    rng = random.Random(6)
    trees = [random_tree(rng, rng.randint(1, 10)) for _ in range(11)]
    found = quorb_dask.pairwise(trees, costs=costs, block=4, normalized=True)
    assert found.dtype == np.float64
    assert (found.compute(scheduler="synchronous") ==
            quorb.pairwise(trees, costs=costs, normalized=True)).all()
    found = quorb_dask.cdist(trees[:5], trees, costs=costs, block=3, normalized=True)
    assert (found.compute(scheduler="synchronous") ==
            quorb.cdist(trees[:5], trees, costs=costs, normalized=True)).all()


# Each row: costs under which a pair's size difference costs other than 1 a
# node on one side or both.
SIZE_WINDOW_COSTS = {
    "dearer deletes": quorb.Costs(delete=2, insert=1),
    "dearer inserts": quorb.Costs(delete=1, insert=2),
    "deletes per label": quorb.Costs(delete={"a": 3, "b": 2}),
    "a free insert": quorb.Costs(insert={"c": 0}),
    "a free delete of a label only choices hold": quorb.Costs(delete={"z": 0}, insert=2),
    "callables": quorb.Costs(delete=module_level_delete, insert=lambda label: 3),
}


@pytest.mark.parametrize("costs", SIZE_WINDOW_COSTS.values(), ids=SIZE_WINDOW_COSTS.keys())
@pytest.mark.parametrize("two_collections", [False, True], ids=["one", "two"])
def test_join_and_nearest_by_blocks_equal_the_local_calls_under_any_delete_and_insert_costs(
        costs, two_collections):
    rng = random.Random(5)
    trees = ["{a}", "{a{b}{c}}", "{z}", "{a{z}}"] + [random_tree(rng, rng.randint(1, 9))
                                                     for _ in range(8)]
    # Across two collections the first pair is a query and a choice.
    sides = [trees[::2], trees[1::2]] if two_collections else [trees]
    for max_distance in (2, 5):
        expected = quorb.join(*sides, max_distance=max_distance, costs=costs)
        # One tree a block, so that every pair of sizes is a pair of blocks.
        found = quorb_dask.join(*sides, max_distance=max_distance, costs=costs,
                                block=1).compute(scheduler="synchronous")
        assert found.shape == expected.shape
        for part, wanted in zip(found, expected):
            assert (part == wanted).all(), max_distance
    expected = quorb.nearest(*sides, k=3, costs=costs)
    found = quorb_dask.nearest(*sides, k=3, costs=costs, block=2).compute(scheduler="synchronous")
    assert (found[0] == expected[0]).all() and (found[1] == expected[1]).all()


# Each row: a call that its local counterpart refuses at once; the
# exception; its message.
REFUSED_AT_ONCE = {
    "join with real costs": (lambda: quorb_dask.join(
        ["{a}", "{b}"], max_distance=1, costs=quorb.Costs(delete=0.5)), ValueError,
        "integer costs, not real ones"),
    "join with a callable's real costs": (lambda: quorb_dask.join(
        ["{a}", "{b}"], max_distance=1, costs=quorb.Costs(relabel=lambda a, b: 0.5)),
        ValueError, "integer costs, not real ones"),
    "nearest with real costs": (lambda: quorb_dask.nearest(
        ["{a}", "{b}"], k=1, costs=quorb.Costs(insert=1.0)), ValueError,
        "integer costs, not real ones"),
    "join with costs of another type": (lambda: quorb_dask.join(
        ["{a}"], max_distance=1, costs="unit"), TypeError, "costs must be a quorb.Costs"),
}


@pytest.mark.parametrize("call, exception, message", REFUSED_AT_ONCE.values(),
                         ids=REFUSED_AT_ONCE.keys())
def test_join_and_nearest_refuse_what_the_local_calls_refuse_when_the_graph_is_built(
        call, exception, message):
    with pytest.raises(exception, match=message):
        call()
