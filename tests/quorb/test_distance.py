"""quorb.distance: every input form and cost form, against the reference
recursion and the raw module, its errors, and Ctrl-C (also of
quorb.edit_mapping)."""

import inspect
import math
import os
import random
import subprocess
import sys
import textwrap
from importlib import metadata
from types import ModuleType

import numpy as np
import pytest

import QUORB_CPU
import quorb
from quorb._workers import resolve_workers
from support.address_limit import output_under_address_limit
from support.cost_reference import ALPHABET, label_cost_of, random_cases, random_tree, reference
from support.data_files import data_trees
from support.interrupts import assert_ctrl_c_stops
from support.shapes import caterpillar_shape, to_preorder, zigzag_shape


@pytest.mark.parametrize("algorithm", ["auto", "keyroot", "path"])
def test_random_costs_agree_with_the_reference_recursion(algorithm):
    for tree1, tree2, costs in random_cases(10):
        assert quorb.distance(tree1, tree2, costs=costs, algorithm=algorithm) == \
            reference(tree1, tree2, costs), (tree1, tree2, costs)


def with_random_labels(rng, children):
    """The tree of a shape of support.shapes, each label drawn from ALPHABET."""
    return quorb.Tree(*to_preorder([rng.choice(ALPHABET) for _ in children], children))


def test_the_algorithms_agree_on_deep_and_random_pairs_and_auto_picks_by_shape():
    rng = random.Random(12)
    pairs = {
        "zig-zag": (with_random_labels(rng, zigzag_shape(301)),
                    with_random_labels(rng, zigzag_shape(281)), "path"),
        "caterpillar": (with_random_labels(rng, caterpillar_shape(301)),
                        with_random_labels(rng, caterpillar_shape(331)), "path"),
        "random": (random_tree(rng, 300), random_tree(rng, 280), "keyroot"),
    }
    costs = quorb.Costs(delete={"a": 2}, insert=3, relabel={("a", "b"): 0})
    for name, (tree1, tree2, expected_choice) in pairs.items():
        assert quorb.choose_algorithm(tree1, tree2) == expected_choice, name
        for cost_form in (None, costs):
            assert quorb.distance(tree1, tree2, costs=cost_form, algorithm="path") == \
                quorb.distance(tree1, tree2, costs=cost_form, algorithm="keyroot"), name


def test_an_unknown_algorithm_is_refused():
    with pytest.raises(ValueError,
                       match="algorithm must be 'auto', 'keyroot', 'path' or 'bounded'"):
        quorb.distance("{a}", "{b}", algorithm="fast")


def test_costs_on_threads_of_a_large_pair_agree_with_one_thread():
    rng = random.Random(3)
    tree1, tree2 = random_tree(rng, 400), random_tree(rng, 380)
    costs = quorb.Costs(delete={"a": 3, "b": 0}, insert=lambda label: 2,
                        relabel={("a", "b"): 4, ("c", "d"): 1})
    expected = quorb.distance(tree1, tree2, costs=costs)
    assert quorb.distance(tree1, tree2, costs=costs, workers=2) == expected
    assert quorb.distance(tree1, tree2, costs=costs, workers=-1) == expected


def test_unit_costs_agree_with_the_raw_module_on_the_data_files():
    texts = [text for _, text in data_trees()][::7]
    for text1, text2 in zip(texts, texts[1:]):
        tree1, tree2 = quorb.Tree.from_bracket(text1), quorb.Tree.from_bracket(text2)
        expected = QUORB_CPU.compute_tree_edit_distance_uniform(
            list(tree1.labels), list(tree1.parents), list(tree2.labels),
            list(tree2.parents), 1)
        assert quorb.distance(tree1, tree2) == expected
        assert quorb.distance(text1, text2, costs=quorb.Costs()) == expected


@pytest.mark.parametrize("first", [
    quorb.Tree(["a", "b", "c"], [-1, 0, 0]),
    "{a{b}{c}}",
    (["a", "b", "c"], [-1, 0, 0]),
    (("a", "b", "c"), (-1, 0, 0)),
], ids=["Tree", "bracket", "lists", "tuples"])
def test_every_input_form(first):
    assert quorb.distance(first, "{a{c}}") == 1


def test_trees_are_values():
    tree = quorb.Tree.from_nested(("a", [("b", []), ("c", [])]))
    assert tree == quorb.Tree.from_bracket("{a{b}{c}}")
    assert hash(tree) == hash(quorb.Tree(["a", "b", "c"], [-1, 0, 0]))
    assert (len(tree), tree.labels, tree.parents) == (3, ("a", "b", "c"), (-1, 0, 0))
    assert str(tree) == tree.to_bracket() == "{a{b}{c}}"
    assert eval(repr(tree), {"Tree": quorb.Tree}) == tree
    import pickle
    assert pickle.loads(pickle.dumps(tree)) == tree
    with pytest.raises(AttributeError):
        tree.labels = ()  # type: ignore[misc]


# (call, exception, text in its message)
BAD_CALLS = {
    "empty tree": (lambda: quorb.Tree([], []), ValueError, "labels is empty"),
    "second root": (lambda: quorb.Tree(["a", "b"], [-1, -1]), ValueError,
                    "parents[1] = -1: a tree has one root, node 0"),
    "not a preorder": (lambda: quorb.Tree(["a"] * 4, [-1, 0, 0, 1]), ValueError,
                       "parents[3] = 1: not a preorder numbering"),
    "lengths differ": (lambda: quorb.Tree(["a", "b"], [-1]), ValueError,
                       "labels has 2 entries but parents has 1"),
    "label not a str": (lambda: quorb.Tree(["a", 5], [-1, 0]), TypeError, "labels[1] is int"),
    "parent beyond 32 bits": (lambda: quorb.Tree(["a", "b"], [-1, 2**40]), ValueError,
                              "parents[1] = 1099511627776 is outside the 32-bit range"),
    "negative delete": (lambda: quorb.Costs(delete=-1), ValueError, "the delete cost is -1"),
    "NaN insert": (lambda: quorb.Costs(insert=float("nan")), ValueError,
                   "the insert cost is NaN"),
    "negative mapped relabel": (lambda: quorb.Costs(relabel={("a", "b"): -2}), ValueError,
                                "the relabel cost of ('a', 'b') is -2"),
    "callable gives a str": (lambda: quorb.distance("{a}", "{b}", costs=quorb.Costs(
        delete=lambda label: "x")), ValueError, "the delete cost of 'a' is 'x'"),
    "sums beyond 32 bits": (lambda: quorb.distance("{a{b}}", "{a}", costs=quorb.Costs(
        delete=2**31 - 1)), OverflowError, "sum to more than 2147483647"),
    "not a tree": (lambda: quorb.distance(5, "{a}"), TypeError, "not int"),
    "bad bracket text": (lambda: quorb.distance("{a", "{a}"), ValueError, "line 1"),
}


@pytest.mark.parametrize("call, exception, text", BAD_CALLS.values(), ids=BAD_CALLS.keys())
def test_errors_name_what_is_wrong(call, exception, text):
    with pytest.raises(exception, match=None) as raised:
        call()
    assert text in str(raised.value)


def test_callables_run_once_per_distinct_label_and_pair():
    calls = {"delete": [], "insert": [], "relabel": []}

    def recorded(name, cost):
        def function(*labels):
            calls[name].append(labels)
            return cost
        return function

    costs = quorb.Costs(delete=recorded("delete", 2), insert=recorded("insert", 3),
                        relabel=recorded("relabel", 1))
    tree1 = quorb.Tree(list("abababab"), [-1] + [0] * 7)
    tree2 = quorb.Tree(list("bcbcbc"), [-1] + [0] * 5)
    quorb.distance(tree1, tree2, costs=costs)
    assert sorted(calls["delete"]) == [("a",), ("b",)]
    assert sorted(calls["insert"]) == [("b",), ("c",)]
    assert sorted(calls["relabel"]) == [("a", "b"), ("a", "c"), ("b", "c")]


INTERRUPTED_CHILD = textwrap.dedent("""
    import sys, time
    import quorb
    from support.shapes import by_role, zigzag_shape
    # A spine whose side leaves alternate between left and right: the keyroot
    # programme needs minutes for this pair, the path strategy seconds. The
    # labels differ everywhere, so that no small bound holds the distance.
    tree = quorb.Tree(*by_role(zigzag_shape(2001), "a", "b"))
    other = quorb.Tree(*by_role(zigzag_shape(2001), "c", "d"))
    print("ready", flush=True)
    try:
        options = {"algorithm": sys.argv[3]} if len(sys.argv) > 3 else {}
        getattr(quorb, sys.argv[2])(tree, other, workers=int(sys.argv[1]), **options)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", quorb.distance("{a{b}}", "{a}"), flush=True)
""")


@pytest.mark.parametrize("workers, call", [
    (1, ["distance", "keyroot"]), (2, ["distance", "keyroot"]), (1, ["distance", "path"]),
    (1, ["edit_mapping"])])
def test_ctrl_c_stops_a_long_call_and_the_process_computes_again(workers, call):
    assert_ctrl_c_stops(INTERRUPTED_CHILD, str(workers), *call)

def test_the_path_strategy_is_refused_before_allocating_what_does_not_fit():
    refusal, distance = output_under_address_limit("""
        import quorb
        def star(leaves):
            return quorb.Tree(["r"] + ["x"] * leaves, [-1] + [0] * leaves)
    """, """
        try:
            quorb.distance(star(12000), star(12000), algorithm="path")
        except MemoryError as error:
            print(error)
        print(quorb.distance(star(2000), star(1990), algorithm="path"))
    """)
    assert refusal.startswith("this call needs 1.6")
    assert "the path strategy's forest slices and subtree distances" in refusal
    assert distance == "10"


def dask_module():
    return pytest.importorskip("quorb.dask")


def table(cell):
    return f"<html><body><table><tr><td>{cell}</td><td>x</td></tr></table></body></html>"


# Every call that takes a thread count, as a number about two trees: their
# distance, or for teds_many the score of two tables.
WORKER_CALLS = {
    "distance": lambda a, b, **options: quorb.distance(a, b, **options),
    "normalized_distance": lambda a, b, **options: quorb.normalized_distance(a, b, **options),
    "similarity": lambda a, b, **options: quorb.similarity(a, b, **options),
    "edit_mapping": lambda a, b, **options: quorb.edit_mapping(a, b, **options).distance,
    "pairwise": lambda a, b, **options: quorb.pairwise([a, b], **options)[0, 1],
    "cdist": lambda a, b, **options: quorb.cdist([a], [b], **options)[0, 0],
    "join": lambda a, b, **options: quorb.join([a, b], max_distance=10**6,
                                               **options).distance[0],
    "nearest": lambda a, b, **options: quorb.nearest([a], [b], k=1, **options)[1][0, 0],
    "teds_many": lambda a, b, **options: quorb.teds_many(
        [table(a), table(b)], [table(b), table(a)], **options)[0],
    "dask pairwise": lambda a, b, **options: dask_module().pairwise(
        [a, b], **options).compute()[0, 1],
    "dask cdist": lambda a, b, **options: dask_module().cdist(
        [a], [b], **options).compute()[0, 0],
    "dask join": lambda a, b, **options: dask_module().join(
        [a, b], max_distance=10**6, **options).compute().distance[0],
    "dask nearest": lambda a, b, **options: dask_module().nearest(
        [a], [b], k=1, **options).compute()[1][0, 0],
}

# Each row: a workers value that no call takes; the exception; its message.
BAD_WORKERS = {
    "zero": (0, ValueError, "workers is 0: it is a number of threads from 1 up, or -1"),
    "negative": (-2, ValueError, "workers is -2"),
    "bool": (True, TypeError, "workers must be an int, not bool"),
    "text": ("2", TypeError, "workers must be an int, not str"),
    "float": (2.0, TypeError, "workers must be an int, not float"),
}


@pytest.fixture(scope="module")
def large_pair():
    rng = random.Random(8)
    # Large enough that one pair runs on several threads.
    return random_tree(rng, 200), random_tree(rng, 190)


@pytest.mark.parametrize("call", WORKER_CALLS.values(), ids=WORKER_CALLS.keys())
def test_every_call_takes_workers_by_one_rule(call, large_pair):
    tree1, tree2 = large_pair
    expected = call(tree1, tree2)
    # -1 is every CPU; far more threads than CPUs, or a numpy integer, are taken.
    for workers in (1, 2, -1, 10**6, np.int64(2)):
        assert call(tree1, tree2, workers=workers) == expected, workers
    for workers, exception, message in BAD_WORKERS.values():
        with pytest.raises(exception, match=message):
            call(tree1, tree2, workers=workers)


def public_worker_functions():
    functions = [quorb.distance, quorb.normalized_distance, quorb.similarity,
                 quorb.edit_mapping, quorb.pairwise, quorb.cdist, quorb.join, quorb.nearest,
                 quorb.teds_many]
    dask = dask_module()
    return functions + [dask.pairwise, dask.cdist, dask.join, dask.nearest]


def test_every_call_runs_on_one_thread_unless_asked():
    for function in public_worker_functions():
        assert inspect.signature(function).parameters["workers"].default == 1, function


def test_more_workers_than_cpus_are_capped_at_the_cpus():
    cpus = resolve_workers(-1)
    assert [resolve_workers(count) for count in (1, cpus, cpus + 1, 10**6)] == [
        1, cpus, cpus, cpus]


@pytest.mark.parametrize("call", [quorb.distance, quorb.edit_mapping])
def test_threads_is_a_deprecated_name_of_workers(call):
    rng = random.Random(9)
    tree1, tree2 = random_tree(rng, 200), random_tree(rng, 190)
    expected = call(tree1, tree2, workers=2)
    with pytest.warns(DeprecationWarning, match=r"threads=\.\.\.\) is deprecated.*workers="):
        found = call(tree1, tree2, threads=2)
    assert getattr(found, "pairs", found) == getattr(expected, "pairs", expected)
    with pytest.raises(TypeError, match="not both"):
        call(tree1, tree2, workers=2, threads=2)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"),
                    reason="needs CPU affinity")
def test_every_cpu_means_those_the_process_may_run_on():
    result = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import os
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        from quorb._workers import resolve_workers
        print(resolve_workers(-1))
    """)], capture_output=True, text=True, timeout=60, check=True)
    assert result.stdout == "1\n"


def test_the_package_shows_its_public_names_and_modules_only():
    public = {name for name in dir(quorb) if not name.startswith("_")}
    assert set(quorb.__all__) - {"__version__"} <= public
    for name in public - set(quorb.__all__):
        module = getattr(quorb, name)
        assert isinstance(module, ModuleType) and module.__name__ == f"quorb.{name}", name
    assert quorb.__version__ == metadata.version("quorb")
    # quorb.dask imports Dask: only when it is asked for.
    lazy = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import sys, quorb
        print("quorb.dask" in sys.modules, quorb.dask.__name__)
    """)], capture_output=True, text=True, timeout=60, check=True)
    assert lazy.stdout == "False quorb.dask\n"


def largest_distance(tree1, tree2, costs):
    """The denominator of the normalised distance, from its definition."""
    if costs is None:
        return max(len(tree1), len(tree2))
    return (sum(label_cost_of(costs.delete, label) for label in tree1.labels)
            + sum(label_cost_of(costs.insert, label) for label in tree2.labels))


@pytest.mark.parametrize("real", [False, True], ids=["int costs", "real costs"])
def test_normalized_distance_and_similarity_follow_their_definition(real):
    rng = random.Random(30)
    cases = [(tree1, tree2, costs if rng.random() < 0.8 else None)
             for tree1, tree2, costs in random_cases(31, real=real, count=120)]
    for tree1, tree2, costs in cases:
        largest = largest_distance(tree1, tree2, costs)
        expected = reference(tree1, tree2, costs or quorb.Costs()) / largest if largest else 0.0
        found = quorb.normalized_distance(tree1, tree2, costs=costs)
        assert type(found) is float and abs(found - expected) < 1e-9, (tree1, tree2, costs)
        # Unit costs divide by the larger size, which two trees of very
        # different shapes can exceed; the script that deletes and inserts
        # everything is an upper bound.
        assert 0 <= found <= (math.inf if costs is None else 1)
        assert quorb.similarity(tree1, tree2, costs=costs, algorithm="path") == \
            pytest.approx(1 - expected, abs=1e-9)
    trees = [tree for tree1, tree2, _ in cases[:5] for tree in (tree1, tree2)]
    for costs in (None, cases[0][2], cases[1][2]):
        matrix = quorb.pairwise(trees, costs=costs, normalized=True)
        rectangle = quorb.cdist(trees[:4], trees[4:], costs=costs, normalized=True)
        assert matrix.dtype == rectangle.dtype == np.float64
        for i, a in enumerate(trees):
            for j, b in enumerate(trees):
                expected = quorb.normalized_distance(a, b, costs=costs)
                assert matrix[i, j] == pytest.approx(expected, abs=1e-12)
                if i < 4 and j >= 4:
                    assert rectangle[i, j - 4] == pytest.approx(expected, abs=1e-12)


def test_normalized_edge_cases():
    # Nothing to delete or insert: every distance is 0, and so is its share.
    free = quorb.Costs(delete=0, insert=0.0)
    assert quorb.normalized_distance("{a{b}}", "{c}", costs=free) == 0.0
    assert quorb.pairwise(["{a}", "{b}"], costs=free, normalized=True).tolist() == [[0, 0], [0, 0]]
    # 1.0 is a unit cost too: the larger tree's size divides.
    assert quorb.normalized_distance("{a{b}}", "{c}", costs=quorb.Costs(relabel=1.0)) == 1.0
    assert quorb.normalized_distance("{a{b}}", "{a}") == 0.5
    assert quorb.similarity("{a{b}}", "{a{b}}", costs=quorb.Costs(delete=3)) == 1.0
    with pytest.raises(ValueError, match="normalized"):
        quorb.pairwise(["{a}"], normalized=True, max_distance=1)
