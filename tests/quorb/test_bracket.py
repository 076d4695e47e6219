"""Bracket notation: parsing, printing, escapes and errors."""

import pytest

from data_files import data_trees
from quorb import from_bracket, to_bracket


@pytest.mark.parametrize("tree", [pytest.param(text, id=where) for where, text in data_trees()])
def test_every_data_tree_prints_back_as_read(tree):
    assert to_bracket(*from_bracket(tree)) == tree


# Each row: bracket text; its preorder labels and parents.
PARSED = [
    ("{a}", ["a"], [-1]),
    ("{a{b}{c{d}}{e}}", ["a", "b", "c", "d", "e"], [-1, 0, 0, 2, 0]),
    ("{{}{ x y }}", ["", "", " x y "], [-1, 0, 0]),
    (r"{a\{b\}}", ["a{b}"], [-1]),
    (r"{\\{\\\}}}", ["\\", "\\}"], [-1, 0]),
    ("{\n{\u00e9\U0001f333}}", ["\n", "\u00e9\U0001f333"], [-1, 0]),
]


@pytest.mark.parametrize("text, labels, parents", PARSED)
def test_parse_and_print(text, labels, parents):
    assert from_bracket(text) == (labels, parents)
    assert to_bracket(labels, parents) == text


def test_printing_escapes_every_brace_and_backslash():
    labels = ["{", "}", "\\", "a{b}\\c"]
    text = to_bracket(labels, [-1, 0, 0, 0])
    assert text == r"{\{{\}}{\\}{a\{b\}\\c}}"
    assert from_bracket(text) == (labels, [-1, 0, 0, 0])


# Each row: malformed text; the position the error names.
MALFORMED = {
    "empty": ("", 0),
    "no opening brace": ("a", 0),
    "leading space": (" {a}", 0),
    "closing brace first": ("}", 0),
    "root never closed": ("{a", 0),
    "root unclosed after a child": ("{a{b}", 0),
    "innermost unclosed node": ("{a{b{c}", 2),
    "extra closing brace": ("{a}}", 3),
    "second root": ("{a}{b}", 3),
    "trailing newline": ("{a}\n", 3),
    "text between children": ("{a{b}c}", 5),
    "unknown escape": (r"{a\b}", 2),
    "backslash at the end": ("{a\\", 2),
}


@pytest.mark.parametrize("text, position", MALFORMED.values(), ids=MALFORMED.keys())
def test_malformed_text_names_the_position(text, position):
    with pytest.raises(ValueError, match=rf"at position {position}\b"):
        from_bracket(text)


NOT_PREORDER = {
    "no nodes": ([], []),
    "fewer parents than labels": (["a", "b"], [-1]),
    "root with a parent": (["a"], [0]),
    "second root": (["a", "b"], [-1, -1]),
    "own parent": (["a", "b"], [-1, 1]),
    "later parent": (["a", "b", "c"], [-1, 2, 0]),
    "child of a closed subtree": (["a", "b", "c", "d"], [-1, 0, 0, 1]),
}


@pytest.mark.parametrize("labels, parents", NOT_PREORDER.values(), ids=NOT_PREORDER.keys())
def test_printing_rejects_arrays_that_are_not_one_preorder_tree(labels, parents):
    with pytest.raises(ValueError):
        to_bracket(labels, parents)


def test_path_of_100000_nodes():
    depth = 100_000
    text = "{x" * depth + "}" * depth
    labels, parents = from_bracket(text)
    assert labels == ["x"] * depth
    assert parents == list(range(-1, depth - 1))
    assert to_bracket(labels, parents) == text
