"""Whole evaluation sets: the readers of the annotation and prediction files
(the datasets' structure and cell tokens assembled into documents, spans
and empty cells, malformed records named by line and field), teds_evaluate
against quorb.teds table by table with simple and complex tables apart and
missing and extra predictions named, and the quorb-ted teds command."""

import csv
import json
import signal
import subprocess
import sys
import time
import warnings

import pytest

import quorb
from quorb.tables import read_annotations, read_predictions
from support.tables import evaluation_set

pytest.importorskip("lxml")


def page(rows):
    return f"<html><body><table>{rows}</table></body></html>"


def record(filename, structure, cells, split="val"):
    return {"filename": filename, "split": split,
            "html": {"structure": {"tokens": structure}, "cells": cells}}


def write_lines(path, records):
    path.write_text("".join(json.dumps(item) + "\n" for item in records), encoding="utf-8")
    return path


SPANNING_HEADER = ["<thead>", "<tr>", "<td", ' colspan="2"', ">", "</td>", "</tr>", "</thead>",
                   "<tbody>", "<tr>", "<td>", "</td>", "<td", ' rowspan="3"', ' colspan="2"',
                   ">", "</td>", "<td>", "</td>", "</tr>", "</tbody>"]
# Each row: structure tokens; cells; the document they make.
ASSEMBLIES = {
    "plain cells": (["<tr>", "<td>", "</td>", "<td>", "</td>", "</tr>"],
                    [{"tokens": ["1", ".", "5"], "bbox": [0, 0, 9, 9]},
                     {"tokens": ["a", "<b>", "b", "</b>"], "bbox": [9, 0, 20, 9]}],
                    page("<tr><td>1.5</td><td>a<b>b</b></td></tr>")),
    "spans and empty cells": (SPANNING_HEADER,
                              [{"tokens": ["<", "&", ">"], "bbox": [0, 0, 9, 9]},
                               {"tokens": []}, {"tokens": ["x"], "bbox": [0, 9, 9, 18]},
                               {"tokens": []}],
                              page('<thead><tr><td colspan="2">&lt;&amp;&gt;</td></tr></thead>'
                                   '<tbody><tr><td></td><td rowspan="3" colspan="2">x</td>'
                                   "<td></td></tr></tbody>")),
    "no cells": (["<tr>", "</tr>"], [], page("<tr></tr>")),
}


@pytest.mark.parametrize("structure, cells, document", ASSEMBLIES.values(),
                         ids=ASSEMBLIES.keys())
def test_structure_and_cell_tokens_make_the_document(tmp_path, structure, cells, document):
    path = write_lines(tmp_path / "set.jsonl", [record("t.png", structure, cells)])
    assert read_annotations(path) == {"t.png": document}


def test_records_are_chosen_by_split_in_the_files_order(tmp_path):
    cells = [{"tokens": ["x"], "bbox": [0, 0, 1, 1]}]
    structure = ["<tr>", "<td>", "</td>", "</tr>"]
    path = write_lines(tmp_path / "set.jsonl", [
        record("c.png", structure, cells), record("b.png", structure, cells, "train"),
        record("a.png", structure, cells),
        {"filename": "d.png", "split": "val", "html": page("<tr><td>d</td></tr>")}])
    # A byte-order mark and blank lines are passed over.
    path.write_bytes(b"\xef\xbb\xbf" + path.read_bytes().replace(b"\n", b"\n\n", 1))
    chosen = read_annotations(path, split="val")
    assert list(chosen) == ["c.png", "a.png", "d.png"]
    assert chosen["d.png"] == page("<tr><td>d</td></tr>")
    assert len(read_annotations(path)) == 4


@pytest.mark.parametrize("layout", [None, 2], ids=["one line", "indented"])
def test_a_json_object_maps_names_to_documents(tmp_path, layout):
    tables = {"a.png": page("<tr><td>a</td></tr>"), "b.png": page("")}
    (tmp_path / "p.json").write_text(json.dumps(tables, indent=layout), encoding="utf-8")
    assert read_predictions(tmp_path / "p.json") == tables
    assert read_annotations(str(tmp_path / "p.json")) == tables


def test_predictions_as_json_lines(tmp_path):
    path = write_lines(tmp_path / "p.jsonl", [{"filename": "a.png", "html": page("")}])
    assert read_predictions(path) == {"a.png": page("")}
    assert read_predictions(write_lines(tmp_path / "none.jsonl", [])) == {}


CELL = {"tokens": ["x"], "bbox": [0, 0, 1, 1]}
ONE_CELL = ["<tr>", "<td>", "</td>", "</tr>"]
GOOD = json.dumps(record("a.png", ONE_CELL, [CELL]))
# Each row: the file's lines; the split asked for; the message after the file's name.
MALFORMED = {
    "not JSON": ([GOOD, '{"filename": "b.png", "html": '], None,
                 r", line 2: not JSON: Expecting value"),
    "an array": ([GOOD, "[1, 2]"], None, r", line 2: a record is a JSON object, not an array"),
    "no file name": ([GOOD, json.dumps({"html": "<html></html>"})], None,
                     r', line 2: no "filename"'),
    "file name a number": ([json.dumps({"filename": 7, "html": ""})], None,
                           r', line 1: "filename" is a string, not a number'),
    "twice": ([GOOD, "", GOOD], None, r', line 3: "filename" \'a.png\' is on line 1 already'),
    "no structure": ([json.dumps({"filename": "a", "html": {"cells": []}})], None,
                     r', line 1: no "html.structure"'),
    "html a list": ([GOOD, json.dumps({"filename": "b", "html": []})], None,
                    r', line 2: "html" is a string or an object, not an array'),
    "a token not a string": (
        [json.dumps(record("a", ONE_CELL, [CELL, {"tokens": ["y", 3]}]))], None,
        r', line 1: "html.cells\[1\].tokens\[1\]" is a string, not a number'),
    "cells without tokens": ([json.dumps(record("a", ONE_CELL, [{"bbox": [1, 2, 3, 4]}]))],
                             None, r', line 1: no "html.cells\[0\].tokens"'),
    "more cells than the structure": (
        [json.dumps(record("a", ONE_CELL, [CELL, CELL]))], None,
        r', line 1: "html.structure.tokens" has 1 cells and "html.cells" 2'),
    "fewer cells than the structure": (
        [json.dumps(record("a", ONE_CELL * 3, [CELL]))], None,
        r', line 1: "html.structure.tokens" has 3 cells and "html.cells" 1'),
    "no split to choose by": ([json.dumps({"filename": "a", "html": ""})], "val",
                              r', line 1: no "split" to choose the record by'),
    "a split of an object": ([json.dumps({"a.png": ""})], "val",
                             r': split= chooses JSON Lines records by their "split"'),
    "an object's value not HTML": ([json.dumps({"a.png": ["<td>"]})], None,
                                   r", 'a.png': a table is HTML text or an object"),
    "neither form": (["[1,", "2]"], None, r": a JSON object from file name to HTML was expected"),
}


@pytest.mark.parametrize("lines, split, message", MALFORMED.values(), ids=MALFORMED.keys())
def test_a_malformed_file_is_named_with_its_line_and_field(tmp_path, lines, split, message):
    path = tmp_path / "set.jsonl"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    with pytest.raises(ValueError, match="^" + str(path).replace("\\", "\\\\") + message):
        read_annotations(path, split=split)


def test_a_file_not_utf8_is_named_with_its_line(tmp_path):
    path = tmp_path / "set.jsonl"
    path.write_bytes(GOOD.encode() + b'\n{"filename": "caf\xe9"}\n')
    with pytest.raises(ValueError,
                       match=r"set.jsonl, line 2: not UTF-8 text \(byte 17 of the line\)"):
        read_annotations(path)


# Each row: a reference's rows; whether the table is complex.
KINDS = {
    "no spans": ("<tr><td>a</td><td>b</td></tr>", False),
    "spans of 1": ('<tr><td colspan="1" rowspan="01">a</td></tr>', False),
    "the words in the text": ("<tr><td>colspan rowspan</td></tr>", False),
    "a colspan": ('<tr><td colspan="2">a</td></tr><tr><td>b</td><td>c</td></tr>', True),
    "a rowspan, unquoted": ("<tr><td ROWSPAN=2>a</td><td>b</td></tr><tr><td>c</td></tr>", True),
    "a spanning header cell": ('<thead><tr><th colspan="2">h</th></tr></thead>', True),
    "a span that is no number": ('<tr><th colspan="two">a</th></tr>', False),
    "a span below 2 with a fraction": ("<tr><th rowspan='1.5'>a</th></tr>", False),
    "a span of 10, padded": ("<tr><td class=x colspan = ' +010 '>a</td></tr>", True),
    "a span in the text after a tag": ("<tr><td>a</td><td>colspan=2</td></tr>", False),
}


@pytest.mark.parametrize("rows, is_complex", KINDS.values(), ids=KINDS.keys())
def test_a_table_is_complex_when_a_cell_spans(rows, is_complex):
    report = quorb.teds_evaluate({"t": page(rows)}, {"t": page(rows), "plain": page("<tr></tr>")})
    assert report.complex == ({"t"} if is_complex else set())
    assert (report.count_simple, report.count_complex) == (2 - is_complex, int(is_complex))


ONE = page("<tr><td>x</td></tr>")
SPANNING = page('<tr><td colspan="2">ab</td></tr><tr><td>c</td><td>d</td></tr>')
REFERENCES = {"a.png": ONE, "b.png": SPANNING, "c.png": ONE}
# a: one relabel of cost 1 in 3 nodes; b: equal; c: missing; z: no reference.
PREDICTIONS = {"z.png": ONE, "b.png": SPANNING, "a.png": page("<tr><td>y</td></tr>")}


def test_missing_predictions_score_0_and_extra_ones_are_left_out():
    report = quorb.teds_evaluate(PREDICTIONS, REFERENCES)
    assert report.scores == pytest.approx({"a.png": 2 / 3, "b.png": 1.0, "c.png": 0.0},
                                          abs=1e-15)
    assert list(report.scores) == list(REFERENCES)
    assert (report.missing, report.extra, report.no_table) == (("c.png",), ("z.png",), ())
    assert (report.count, report.count_simple, report.count_complex) == (3, 2, 1)
    assert report.mean == pytest.approx(5 / 9, abs=1e-15)
    assert report.mean_simple == pytest.approx(1 / 3, abs=1e-15)
    assert report.mean_complex == 1.0
    assert str(report) == SUMMARY


SUMMARY = """\
          tables  TEDS
all            3  0.5556
simple         2  0.3333
complex        1  1.0000
missing        1  references without a prediction, scored 0.0: 'c.png'
extra          1  predictions without a reference, not scored: 'z.png'
no_table       0  pairs with HTML but no body/table, scored 0.0"""


def test_documents_without_body_and_table_are_named_with_one_warning():
    bare = "<table><tr><td>x</td></tr></table>"
    predictions = {"a": bare, "b": bare, "c": ONE, "d": "", "e": ONE}
    references = {"a": ONE, "b": ONE, "c": bare, "d": ONE, "e": ONE}
    with pytest.warns(UserWarning, match=r"^3 pairs score 0.0 because a document has no "
                                         r"body/table element.*: 'a', 'b', 'c'; write") as caught:
        report = quorb.teds_evaluate(predictions, references)
    assert len(caught) == 1
    # An empty prediction is no mistake of form: it scores 0.0 unnamed.
    assert report.no_table == ("a", "b", "c")
    assert report.scores == {"a": 0.0, "b": 0.0, "c": 0.0, "d": 0.0, "e": 1.0}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quorb.teds_evaluate({"e": ONE}, {"e": ONE})


@pytest.mark.parametrize("structure_only", [False, True], ids=["full", "structure only"])
@pytest.mark.parametrize("workers", [1, 2])
def test_each_table_scores_as_teds_scores_the_pair(tmp_path, structure_only, workers):
    records, predictions = evaluation_set(7, 40)
    references = read_annotations(write_lines(tmp_path / "set.jsonl", records))
    report = quorb.teds_evaluate(predictions, references, structure_only=structure_only,
                                 workers=workers)
    assert report.scores == {name: quorb.teds(predictions[name], reference,
                                              structure_only=structure_only)
                             for name, reference in references.items()}
    spanning = {item["filename"] for item in records
                if any("span=" in token for token in item["html"]["structure"]["tokens"])}
    assert report.complex == spanning and 0 < len(spanning) < 40
    simple = [report.scores[name] for name in references if name not in spanning]
    assert report.mean_simple == pytest.approx(sum(simple) / len(simple), abs=1e-12)
    assert report.structure_only is structure_only


def test_bad_calls_are_refused():
    with pytest.raises(ValueError, match="no references"):
        quorb.teds_evaluate({"a": ONE}, {})
    with pytest.raises(ValueError, match=r"^table 'b': a td has colspan='two'"):
        quorb.teds_evaluate({"b": ONE},
                            {"a": ONE, "b": page('<tr><td colspan="two">x</td></tr>')})
    with pytest.raises(TypeError, match=r"^table 'a': a table is an HTML document"):
        quorb.teds_evaluate({"a": 3}, {"a": ONE})
    with pytest.raises(TypeError, match="workers must be an int"):
        quorb.teds_evaluate({}, {"a": ONE}, workers="2")


def run_command(folder, *args):
    result = subprocess.run([sys.executable, "-m", "quorb", "teds", *args], cwd=folder,
                            capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


@pytest.fixture
def evaluation_files(tmp_path):
    """The references as the datasets' JSON Lines, one of them in another
    split, and the predictions as a JSON object."""
    records = [{"filename": name, "split": "val", "html": document}
               for name, document in REFERENCES.items()]
    records.insert(1, {"filename": "t.png", "split": "train", "html": ONE})
    write_lines(tmp_path / "set.jsonl", records)
    (tmp_path / "predictions.json").write_text(json.dumps(PREDICTIONS), encoding="utf-8")
    return tmp_path


@pytest.mark.parametrize("workers", ["1", "-1"])
def test_the_command_prints_the_summary_and_writes_the_scores(evaluation_files, workers):
    status, output, errors = run_command(evaluation_files, "predictions.json", "set.jsonl",
                                         "--split", "val", "--workers", workers,
                                         "-o", "scores.csv")
    assert (status, output, errors) == (0, SUMMARY + "\n", "")
    with open(evaluation_files / "scores.csv", newline="", encoding="utf-8") as file:
        rows = list(csv.reader(file))
    assert rows[0] == ["name", "score", "kind"]
    assert [(name, float(score), kind) for name, score, kind in rows[1:]] == [
        ("a.png", quorb.teds(PREDICTIONS["a.png"], ONE), "simple"),
        ("b.png", 1.0, "complex"), ("c.png", 0.0, "simple")]


def test_the_command_scores_structure_alone_and_warns_of_bare_tables(evaluation_files):
    (evaluation_files / "bare.json").write_text(json.dumps(
        {"a.png": "<table><tr><td>x</td></tr></table>", "b.png": ONE, "c.png": ONE}))
    status, output, errors = run_command(evaluation_files, "bare.json", "set.jsonl",
                                         "--structure-only")
    assert status == 0
    # a: a bare table; t: no prediction; b: half the structure; c: equal.
    assert output.splitlines()[:2] == ["          tables  TEDS-Struct",
                                       "all            4  0.3750"]
    assert errors.startswith("quorb-ted: warning: 1 pair scores 0.0 because a document has "
                             "no body/table element") and errors.count("\n") == 1


# Each row: the arguments; the exit status; the message after "quorb-ted: error: ".
COMMAND_ERRORS = {
    "a missing file": (["predictions.json", "none.jsonl"], 2,
                       "cannot read none.jsonl: No such file or directory"),
    "a malformed record": (["set.jsonl", "predictions.json", "--split", "val"], 2,
                           'predictions.json: split= chooses JSON Lines records by their '
                           '"split"; this file is a JSON object from file name to HTML'),
    "an output that cannot be written": (
        ["predictions.json", "set.jsonl", "-o", "missing/scores.csv"], 1,
        "cannot write missing/scores.csv: No such file or directory"),
    "no references in the split": (["predictions.json", "set.jsonl", "--split", "test"], 2,
                                   "there are no references to score"),
}


@pytest.mark.parametrize("args, status, message", COMMAND_ERRORS.values(),
                         ids=COMMAND_ERRORS.keys())
def test_the_command_fails_with_one_line(evaluation_files, args, status, message):
    assert run_command(evaluation_files, *args) == (status, "", f"quorb-ted: error: {message}\n")


@pytest.mark.parametrize("args, message", [
    (["predictions.json"], "the following arguments are required: REFERENCES"),
    (["p", "r", "--workers", "0"], "argument --workers: '0'"),
    (["p", "r", "--costs", "c"], "unrecognized arguments: --costs c"),
])
def test_the_commands_wrong_usage_exits_2_with_the_usage(tmp_path, args, message):
    status, output, errors = run_command(tmp_path, *args)
    assert (status, output) == (2, "")
    usage, error = errors.split("\nquorb-ted teds: error: ")
    assert usage.startswith("usage: quorb-ted teds ")
    assert message in error


def test_ctrl_c_stops_the_command_with_130(tmp_path):
    records, predictions = evaluation_set(11, 40)
    # Minutes of tables: the same forty again and again, under other names.
    copies = [{**item, "filename": f"{copy}-{item['filename']}"}
              for copy in range(200) for item in records]
    write_lines(tmp_path / "set.jsonl", copies)
    (tmp_path / "p.json").write_text(json.dumps(
        {f"{copy}-{name}": html for copy in range(200) for name, html in predictions.items()}))
    with subprocess.Popen(
            [sys.executable, "-m", "quorb", "teds", "p.json", "set.jsonl", "--workers", "2"],
            cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            # Whatever the test runner was started with, Ctrl-C is not ignored.
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL)) as process:
        time.sleep(3)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        status = process.wait(timeout=60)
        stopped = time.monotonic() - sent
        assert (status, process.stdout.read(), process.stderr.read()) == (
            130, "", "quorb-ted: interrupted\n")
    # Generous: the pairs under way finish, in milliseconds, and the
    # interpreter ends.
    assert stopped < 2.0
