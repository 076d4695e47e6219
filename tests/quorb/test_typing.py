"""Static types as mypy sees them in the installed distribution: the
QUORB_CPU stub and the quorb package."""

import re
import subprocess
import sys
import textwrap

GOOD = """
    import xml.etree.ElementTree as ET

    import QUORB_CPU
    from quorb import from_bracket, from_element, from_nested, to_bracket

    labels, parents = from_bracket("{a{b}}")
    nested_labels, nested_parents = from_nested(("a", [("b", [])]))
    tags, tag_parents = from_element(ET.fromstring("<a><b/></a>"))
    uniform: int = QUORB_CPU.compute_tree_edit_distance_uniform(
        labels, parents, (b"a", bytearray(b"b")), range(-1, 1), 1)
    costs: int = QUORB_CPU.compute_tree_edit_distance(
        nested_labels, nested_parents, tags, tag_parents, [[0, 1], (1, 0)], True)
    text: str = to_bracket(labels, parents)

    import quorb
    tree: quorb.Tree = quorb.Tree(["a", "b"], [-1, 0])
    also: quorb.Tree = quorb.Tree.from_nested(("a", [("b", [])]))
    costs_by_label = quorb.Costs(delete={"a": 2}, insert=lambda label: len(label),
                                 relabel={("a", "b"): 3})
    by_function = quorb.Costs(relabel=lambda a, b: int(a != b))
    version: str = quorb.__version__
    one: int | float = quorb.distance(tree, "{a{c}}", costs=costs_by_label, workers=-1)
    two: float = quorb.distance((["a"], [-1]), also, costs=by_function)
    unit: int = quorb.distance(tree, also)
    halves = quorb.Costs(delete=0.5, relabel={("a", "b"): 0.25}, insert=lambda label: 1.5)
    import numpy as np
    numpy_costs = quorb.Costs(delete=np.int64(2), insert={"a": np.float32(0.5)},
                              relabel=lambda a, b: np.int32(1))
    share: float = quorb.normalized_distance(tree, also, costs=halves, algorithm="path")
    alike: float = quorb.similarity(tree, also)
    operation_cost: int | float = quorb.edit_mapping(tree, also, costs=halves).operations()[0].cost
    names: tuple[str, ...] = tree.labels
    size: int = len(tree)

    import numpy as np
    import numpy.typing as npt
    matrix: npt.NDArray[np.int32] = quorb.pairwise([tree, "{a}"], workers=-1, max_distance=3)
    nearest: npt.NDArray[np.int32] = quorb.cdist([tree], [also], costs=costs_by_label,
                                                 progress=lambda done, total: None)
    scores: npt.NDArray[np.float64] = quorb.pairwise([tree, also], costs=halves,
                                                     normalized=True, max_distance=None)
    score: float = quorb.teds("<html><body><table></table></body></html>", None,
                              ignore_nodes=["b"])
    table_scores: npt.NDArray[np.float64] = quorb.teds_many(
        ["<table></table>"], [b"<table></table>"], structure_only=True, workers=2)
    from quorb.tables import read_annotations, read_predictions
    references: dict[str, str] = read_annotations("set.jsonl", split="val")
    report: quorb.TedsReport = quorb.teds_evaluate(read_predictions("p.json"), references,
                                                   workers=-1, progress=True)
    means: tuple[float, float, float] = (report.mean, report.mean_simple, report.mean_complex)
    by_name: dict[str, float] = report.scores
"""

# Each line ends with a comment naming the error mypy must report there.
BAD = """
    import QUORB_CPU

    labels, parents = ["a"], [-1]
    QUORB_CPU.compute_tree_edit_distance_uniform(labels, parents, labels, parents, num_threads=1)  # keyword
    QUORB_CPU.compute_tree_edit_distance_uniform([1], parents, labels, parents, 1)  # label type
    QUORB_CPU.compute_tree_edit_distance_uniform(labels, ["0"], labels, parents, 1)  # parent type
    QUORB_CPU.compute_tree_edit_distance_uniform(labels, parents, labels, parents, "1")  # threads type
    QUORB_CPU.compute_tree_edit_distance(labels, parents, labels, parents, [["0"]], 1)  # cost type
    QUORB_CPU.compute_tree_edit_distance(labels, parents, labels, parents, 1)  # missing argument
    result: str = QUORB_CPU.compute_tree_edit_distance_uniform(labels, parents, labels, parents, 1)  # result type
    import quorb
    quorb.distance("{a}", "{b}", 1)  # costs are keyword only
    quorb.Costs(delete="1")  # cost type
    quorb.pairwise(["{a}"], max_distance="3")  # cut-off type
    exact: int = quorb.distance("{a}", "{b}", costs=quorb.Costs(relabel=0.5))  # result type
    quorb.teds(["<table></table>"], "<table></table>")  # document type
    quorb.teds_evaluate(["<table></table>"], {"a": "<table></table>"})  # predictions by name
"""


def test_mypy_accepts_correct_calls_and_reports_wrong_ones(tmp_path):
    (tmp_path / "good.py").write_text(textwrap.dedent(GOOD))
    (tmp_path / "bad.py").write_text(textwrap.dedent(BAD))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
         "good.py", "bad.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=300)
    errors = re.findall(r"^(\w+)\.py:(\d+): error:", result.stdout, re.MULTILINE)
    bad_lines = [number for number, line in enumerate(textwrap.dedent(BAD).splitlines(), 1)
                 if "#" in line]
    assert sorted({(name, int(line)) for name, line in errors}) == [
        ("bad", line) for line in bad_lines], result.stdout
