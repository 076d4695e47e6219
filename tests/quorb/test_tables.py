"""quorb.teds and quorb.teds_many: the scores of the published evaluation's
reference package on generated tables and on the documents where its rules
show (no table, no body, comments, spans, header cells, inline tags), many
cells and long contents, one pair against many, progress, Ctrl-C in the midst
of a pair, errors and the missing extra."""

import random
import sys
import textwrap

import numpy as np
import pytest

import quorb
from support.interrupts import assert_ctrl_c_stops
from support.tables import mistaken, random_table, table_pairs

reference_metric = pytest.importorskip("table_recognition_metric")


SCORE_MODES = [pytest.param(True, id="structure only"), pytest.param(False, id="full")]


def reference(a, b, structure_only=False, ignore_nodes=None):
    return reference_metric.TEDS(structure_only, ignore_nodes)(a, b)


def small_pairs(seed, count):
    """Pairs of tables from 1 x 1 to 9 x 6, which the reference scores in
    milliseconds."""
    rng = random.Random(seed)
    pairs = []
    for _ in range(count):
        table = random_table(rng, rng.randint(1, 9), rng.randint(1, 6))
        other = mistaken(rng, table, rng.choice((0.1, 0.3, 0.6)))
        pairs.append((other.html(), table.html()))
    return pairs


@pytest.mark.parametrize("structure_only", SCORE_MODES)
def test_scores_are_the_reference_packages(structure_only):
    pairs = small_pairs(1, 300)
    ours = [quorb.teds(a, b, structure_only=structure_only) for a, b in pairs]
    theirs = [reference(a, b, structure_only) for a, b in pairs]
    assert np.abs(np.subtract(ours, theirs)).max() <= 1e-9
    # The pairs score across the range, not all 0 or 1.
    assert np.unique(np.round(ours, 2)).size > 30


def page(table):
    return f"<html><body>{table}</body></html>"


CELLS = "<tr><td>1.5</td><td>a<b>b</b>c</td></tr>"
DOCUMENTS = {
    "empty": ("", page(f"<table>{CELLS}</table>")),
    "no table": (page("<p>none</p>"), page(f"<table>{CELLS}</table>")),
    # html.fromstring hands back the table itself, which has no body/table.
    "a table without html and body": (f"<table>{CELLS}</table>",
                                      f"<table>{CELLS}</table>"),
    "a body without html": (f"<body><table>{CELLS}</table></body>", page(f"<table>{CELLS}</table>")),
    "identical": (page(f"<table>{CELLS}</table>"),) * 2,
    "only the first table counts": (page(f"<table>{CELLS}</table><table><tr></tr></table>"),
                                    page(f"<table>{CELLS}</table>")),
    "comments are no nodes": (page(f"<table><!-- a --><tr><td>1.5<!-- b --></td></tr></table>"),
                              page("<table><tr><td>1.5</td></tr></table>")),
    "spans": (page('<table><tr><td colspan="2">x</td><td rowspan=" 02 ">y</td></tr></table>'),
              page('<table><tr><td>x</td><td rowspan="2">y</td></tr></table>')),
    "header cells have no content": (
        page("<table><thead><tr><th>name</th><th><b>x</b></th></tr></thead></table>"),
        page("<table><thead><tr><th>other</th><th>y</th></tr></thead></table>")),
    "inline tags and tails": (
        page("<table><tr><td>a<i>b<sup>2</sup>c</i>d</td><td><unk>u</unk>v</td></tr></table>"),
        page("<table><tr><td>a<b>b</b>c d</td><td><unk>u</unk></td></tr></table>")),
    "character references": (page("<table><tr><td>&lt;5 &amp; &#916;</td></tr></table>"),
                             page("<table><tr><td>&lt;5 &amp; Δ</td></tr></table>")),
    "an empty cell against a full one": (page("<table><tr><td></td><td>ab</td></tr></table>"),
                                         page("<table><tr><td>xy</td><td></td></tr></table>")),
    "form elements and <?...?>, which HTML reads as comments": (
        page("<table><tr><td><select><option>a</option></select><?pi x?>b</td></tr>"
             "<?pi y?></table>"),
        page("<table><tr><td><input>a<?pi x?>b</td></tr></table>")),
    "implied ends": (page("<table><tr><td>a<td>b<tr><td>c</table>"),
                     page(f"<table>{CELLS}</table>")),
}


@pytest.mark.parametrize("structure_only", SCORE_MODES)
@pytest.mark.parametrize("documents", DOCUMENTS.values(), ids=DOCUMENTS.keys())
def test_documents_score_as_in_the_reference_package(documents, structure_only):
    expected = reference(*documents, structure_only)
    assert quorb.teds(*documents, structure_only=structure_only) == pytest.approx(expected,
                                                                                 abs=1e-12)
    # A document as bytes is read as the same document.
    encoded = tuple(document.encode() for document in documents)
    assert quorb.teds(*encoded, structure_only=structure_only) == pytest.approx(expected,
                                                                               abs=1e-12)


def test_edge_cases_score_as_evaluations_expect():
    table = page(f"<table>{CELLS}</table>")
    assert quorb.teds(table, table) == 1.0
    for absent in ("", b"", None, "   ", "<!-- only a comment -->", f"<table>{CELLS}</table>"):
        assert quorb.teds(absent, table) == quorb.teds(table, absent) == 0.0


@pytest.mark.parametrize("ignore_nodes", [["b", "sup"], ("i",), "b"])
def test_ignored_tags_leave_their_content(ignore_nodes):
    a, b = DOCUMENTS["inline tags and tails"]
    # The reference package unpacks its argument, so a string is given to
    # it as the one tag it names.
    tags = [ignore_nodes] if isinstance(ignore_nodes, str) else ignore_nodes
    assert quorb.teds(a, b, ignore_nodes=ignore_nodes) == pytest.approx(
        reference(a, b, ignore_nodes=tags), abs=1e-12)


def long_content_pairs(seed, count):
    """Small tables whose cells hold 60 to 300 characters and an inline
    tag, a prediction misreading a few of them: contents that the engine
    compares over several 64-bit words."""
    rng = random.Random(seed)

    def misread(text):
        characters = list(text)
        for _ in range(rng.randint(1, 6)):
            characters[rng.randrange(len(characters))] = rng.choice("xyz")
        return "".join(characters)

    pairs = []
    for _ in range(count):
        cells = [[("".join(rng.choice("ab c1.") for _ in range(rng.randint(60, 300))))
                  for _ in range(3)] for _ in range(2)]
        truth, prediction = ("".join(f"<tr><td>{edit(a)}</td><td><b>{edit(b)}</b>{c}</td></tr>"
                                     for a, b, c in cells) for edit in (str, misread))
        pairs.append((page(f"<table>{prediction}</table>"), page(f"<table>{truth}</table>")))
    return pairs


def test_many_cells_and_long_contents_score_as_the_reference_package():
    pairs = table_pairs(6, 1, rows=30, columns=8) + long_content_pairs(4, 3)
    ours = [quorb.teds(a, b) for a, b in pairs]
    theirs = [reference(a, b) for a, b in pairs]
    # The same costs, summed in another order: within a unit in the last place.
    assert np.abs(np.subtract(ours, theirs)).max() <= 2.3e-16


def numbered_cells(count):
    """A table of `count` cells of distinct contents, ten to a row."""
    rows = "".join("<tr>" + "".join(f"<td>v{row * 10 + column:06d}</td>" for column in range(10))
                   + "</tr>" for row in range(count // 10))
    return page(f"<table>{rows}</table>")


def test_large_tables_take_no_cost_for_every_pair_of_cells():
    # 30,000 cells: the costs of every pair of them would take 7 GB.
    truth = numbered_cells(30_000)
    nodes = 1 + 3_000 + 30_000
    assert quorb.teds(truth.replace("<table>", "<table><!-- the same table -->"), truth) == 1.0
    # One misread character of seven.
    misread = truth.replace("v012345", "v012346")
    assert quorb.teds(misread, truth) == pytest.approx(1 - (1 / 7) / nodes, abs=1e-15)


@pytest.mark.parametrize("structure_only", SCORE_MODES)
@pytest.mark.parametrize("workers", [1, 2])
def test_many_pairs_score_as_one_pair_at_a_time(structure_only, workers):
    pairs = table_pairs(3, 12, rows=10, columns=5) + [("", page("<table></table>"))]
    predictions, references = zip(*pairs)
    scores = quorb.teds_many(predictions, references, structure_only=structure_only,
                             workers=workers)
    assert scores.dtype == np.float64
    assert scores.tolist() == [quorb.teds(a, b, structure_only=structure_only) for a, b in pairs]


def test_progress_counts_pairs_up_to_the_total():
    reports = []
    predictions, references = zip(*table_pairs(4, 5, rows=4, columns=3))
    quorb.teds_many(predictions, references, structure_only=True, workers=2,
                    progress=lambda done, total: reports.append((done, total)))
    assert reports[-1] == (5, 5)
    assert [done for done, _ in reports] == sorted(done for done, _ in reports)


def test_progress_bar_and_an_exception_from_progress(capsys):
    quorb.teds_many(["", ""], ["", ""], progress=True)
    assert "100%" in capsys.readouterr().err

    def failing(done, total):
        raise LookupError("stop here")

    with pytest.raises(LookupError, match="stop here"):
        quorb.teds_many(["", ""], ["", ""], progress=failing)


INTERRUPTED_CHILD = textwrap.dedent("""
    import sys, time
    import quorb
    from support.tables import table_pairs
    # Minutes of pairs: the same ten again and again.
    predictions, references = zip(*table_pairs(5, 10) * 5000)
    print("ready", flush=True)
    try:
        quorb.teds_many(predictions, references, workers=int(sys.argv[1]))
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    table = "<html><body><table><tr><td>x</td></tr></table></body></html>"
    print("after", int(quorb.teds_many([table], [table])[0]), flush=True)
""")


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_the_pairs_and_the_process_scores_again(workers):
    assert_ctrl_c_stops(INTERRUPTED_CHILD, str(workers))


INTERRUPTED_PAIR_CHILD = textwrap.dedent("""
    import random, sys, time
    import quorb
    from support.tables import random_table
    case = sys.argv[1]
    page = "<html><body><table><tr><td>{}</td></tr></table></body></html>"
    rng = random.Random(0)
    if case == "table":
        # About 3,000 cells each and nothing alike: seconds of one distance.
        pair = [random_table(random.Random(seed), 400, 8).html() for seed in (1, 2)]
    else:
        # Two cells of 700,000 characters: a minute of comparing them.
        pair = [page.format("".join(rng.choice("ab") for _ in range(700_000)))
                for _ in range(2)]
    print("ready", flush=True)
    try:
        if case == "many":
            quorb.teds_many([pair[0]] * 2, [pair[1]] * 2, workers=2)
        else:
            quorb.teds(*pair)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", int(quorb.teds(page.format("x"), page.format("x"))), flush=True)
""")


@pytest.mark.parametrize("case", ["cell", "many", "table"],
                         ids=["a long cell", "long cells on two workers", "a large table"])
def test_ctrl_c_stops_one_pair_in_its_midst(case):
    assert_ctrl_c_stops(INTERRUPTED_PAIR_CHILD, case)


def test_bad_input_is_refused():
    table = page(f"<table>{CELLS}</table>")
    assert quorb.teds_many([], []).shape == (0,)
    with pytest.raises(ValueError, match="2 predictions and 1 references"):
        quorb.teds_many([table, table], [table])
    with pytest.raises(TypeError, match="not int"):
        quorb.teds(3, table)
    with pytest.raises(TypeError, match="tag name"):
        quorb.teds(table, table, ignore_nodes=[1])
    bad_span = page('<table><tr><td colspan="two">x</td></tr></table>')
    with pytest.raises(ValueError, match="colspan='two'"):
        quorb.teds(bad_span, table)
    with pytest.raises(ValueError, match="pair 1: .*colspan='two'"):
        quorb.teds_many([table, bad_span], [table, table], workers=2)
    # A long value is shown by its start and its length.
    long_span = page(f'<table><tr><td colspan="{"9x" * 50_000}">x</td></tr></table>')
    with pytest.raises(ValueError, match=r"colspan='9x9x.*'\.\.\. \(100000 characters\)") as error:
        quorb.teds(long_span, table)
    assert len(str(error.value)) < 200


def test_a_missing_extra_is_named(monkeypatch):
    for name in [name for name in sys.modules if name.split(".")[0] == "lxml"]:
        monkeypatch.setitem(sys.modules, name, None)
    with pytest.raises(ImportError, match=r"quorb\[tables\]"):
        quorb.teds(*DOCUMENTS["identical"])
