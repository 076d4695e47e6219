"""The readers of parse trees, phylogenies and code: Penn-treebank text,
NLTK trees, Newick text and tree-sitter syntax trees."""

from __future__ import annotations

import re
from collections.abc import Callable

import nltk
import pytest
import tree_sitter

import quorb
from quorb import Tree

DEEP = 100_000


def nested_nltk(depth: int) -> nltk.Tree:
    tree = nltk.Tree("a", ["leaf"])
    for _ in range(depth - 2):
        tree = nltk.Tree("a", [tree])
    return tree


def python_tree(source: str, *, named_only: bool = True) -> Tree:
    return Tree.from_code(source, "python", named_only=named_only)


@pytest.mark.parametrize(("read", "given", "labels", "parents"), [
    (Tree.from_penn, "(S (NP (DT the) (NN cat)) (VP (VBD sat)))",
     ["S", "NP", "DT", "the", "NN", "cat", "VP", "VBD", "sat"], [-1, 0, 1, 2, 1, 4, 0, 6, 7]),
    (Tree.from_penn, "( (S (NN x)) )\n", ["", "S", "NN", "x"], [-1, 0, 1, 2]),
    (Tree.from_penn, "(NP the -LRB- cat)", ["NP", "the", "-LRB-", "cat"], [-1, 0, 0, 0]),
    (Tree.from_penn, "(() (X))", ["", "", "X"], [-1, 0, 0]),
    (Tree.from_nltk, nltk.Tree("S", [nltk.Tree("NP", ["I"]), nltk.Tree("VP", ["ran", "off"])]),
     ["S", "NP", "I", "VP", "ran", "off"], [-1, 0, 1, 0, 3, 3]),
    (Tree.from_newick, "((a:1,b:2.5e-1)ab,'c d''s'[&&NHX:S=x]:3,)root:0.1;",
     ["root", "ab", "a", "b", "c d's", ""], [-1, 0, 1, 1, 0, 0]),
    (Tree.from_newick, " (,(,)) ; ", ["", "", "", "", ""], [-1, 0, 0, 2, 2]),
    (Tree.from_newick, "(x_1,'(;)')[c];", ["", "x_1", "(;)"], [-1, 0, 0]),
    (Tree.from_newick, "a;", ["a"], [-1]),
    (Tree.from_newick, "('a''" + "b" * 100_000 + "'[c]" + " " * 100_000 + ",d);",
     ["", "a'" + "b" * 100_000, "d"], [-1, 0, 0]),
    (python_tree, "x = f(1)\n",
     ["module", "expression_statement", "assignment", "identifier:x", "call",
      "identifier:f", "argument_list", "integer:1"], [-1, 0, 1, 2, 2, 4, 4, 6]),
    (lambda source: python_tree(source, named_only=False), "f(y)",
     ["module", "expression_statement", "call", "identifier:f", "argument_list", "(",
      "identifier:y", ")"], [-1, 0, 1, 2, 2, 4, 4, 4]),
    (lambda source: Tree.from_tree_sitter(python_tree(source).nodes[0]), "f(y)",
     ["module", "expression_statement", "call", "identifier", "argument_list", "identifier"],
     [-1, 0, 1, 2, 2, 4]),
])
def test_reader_reads_labels_and_parents(read: Callable[[object], Tree], given: object,
                                         labels: list[str], parents: list[int]) -> None:
    tree = read(given)
    assert (list(tree.labels), list(tree.parents)) == (labels, parents)


@pytest.mark.parametrize(("read", "text", "message"), [
    (Tree.from_penn, "", "line 1, column 1: expected '(', found the end of the text"),
    (Tree.from_penn, "(S (NP x)", "line 1, column 10: unclosed '(' opened at line 1, column 1"),
    (Tree.from_penn, "(S x))", "line 1, column 6: expected the end of the text after the root"),
    (Tree.from_penn, "(S)\n(T)", "line 2, column 1: expected the end of the text"),
    (Tree.from_penn, "x (S)", "line 1, column 1: expected '(', found 'x'"),
    (Tree.from_penn, " )", "line 1, column 2: expected '(', found ')'"),
    (Tree.from_newick, " ", "line 1, column 2: expected a tree, found the end of the text"),
    (Tree.from_newick, "(a,\n(b)", "line 2, column 4: unclosed '(' opened at line 1, column 1"),
    (Tree.from_newick, "(a,b)", "line 1, column 6: expected ';' at the end of the tree"),
    (Tree.from_newick, "(a,b):x;", "line 1, column 7: expected a branch length, found 'x'"),
    (Tree.from_newick, "(a,b):", "line 1, column 7: expected a branch length, found the end"),
    (Tree.from_newick, "(a,b);c", "line 1, column 7: expected the end of the text after ';'"),
    (Tree.from_newick, "a);", "line 1, column 2: expected ':' or ';', found ')'"),
    (Tree.from_newick, "a(b);", "line 1, column 2: expected ':' or ';', found '('"),
    (Tree.from_newick, "(a b);", "line 1, column 4: expected ':', ',' or ')', found 'b'"),
    (Tree.from_newick, "('a,b);", "line 1, column 2: unclosed quote"),
    (Tree.from_newick, "(a[x,b);", "line 1, column 3: unclosed comment"),
    (Tree.from_newick, "(a]);", "line 1, column 3: unexpected ']'"),
    # A long run of white space before what cannot be read is read once.
    (Tree.from_newick, "(a," + " " * 60 + "]);", "line 1, column 64: unexpected ']'"),
    # So is a long word that is no number, and the message repeats its start.
    (Tree.from_newick, "(a:" + "1" * 50_000 + "x);",
     "line 1, column 4: expected a branch length, found '" + "1" * 40 + "'..."),
    # A quote doubles from the left: one more quote than pairs leaves none.
    (Tree.from_newick, "('" + "''" * 1_000 + ");", "line 1, column 2: unclosed quote"),
])
def test_malformed_text_is_an_error_at_its_position(read: Callable[[str], Tree], text: str,
                                                     message: str) -> None:
    with pytest.raises(ValueError, match=re.escape(message)):
        read(text)


@pytest.mark.parametrize(("read", "given", "size"), [
    (Tree.from_penn, "(a " * DEEP + ")" * DEEP, DEEP),
    (Tree.from_newick, "(" * (DEEP - 1) + "a" + ")" * (DEEP - 1) + ";", DEEP),
    (Tree.from_nltk, nested_nltk(DEEP), DEEP),
    (python_tree, "-" * DEEP + "1", DEEP + 3),
])
def test_deep_input_is_read_without_recursion(read: Callable[[object], Tree], given: object,
                                              size: int) -> None:
    tree = read(given)
    assert len(tree) == size
    assert tree.parents[-2] == size - 3 and tree.parents[-1] == size - 2


def test_penn_spans_cut_words_and_brackets_out_of_the_text() -> None:
    text = "(S\n  (NP (DT the) (NN cat))\n  (VP (VBD sat)))"
    tree = Tree.from_penn(text)
    assert tree.spans is not None
    cut = [text[start:end] for start, end in tree.spans]
    assert cut[0] == text and cut[2] == "(DT the)"
    assert [piece for piece in cut if not piece.startswith("(")] == ["the", "cat", "sat"]


def test_newick_spans_cut_names_out_of_the_text() -> None:
    text = "((human:1,chimp:1)ape, 'old world':2)[x]primates;"
    tree = Tree.from_newick(text)
    assert tree.spans is not None
    assert [None if span is None else text[span[0]:span[1]] for span in tree.spans] == [
        "primates", "ape", "human", "chimp", "'old world'"]
    assert Tree.from_newick("(a,b);").spans == (None, (1, 2), (3, 4))


def test_nltk_nodes_are_the_subtrees_and_leaves() -> None:
    given = nltk.Tree("S", [nltk.Tree("NP", ["I"]), "ran"])
    assert Tree.from_nltk(given).nodes == (given, given[0], "I", "ran")


def test_tree_sitter_tree_has_one_node_per_named_node_and_their_byte_spans() -> None:
    source = "def größe(n):\n    return n * 2\n"
    full = python_tree(source, named_only=False)
    named = python_tree(source)
    assert full.nodes is not None and named.nodes is not None
    assert len(full) == full.nodes[0].descendant_count
    assert len(named) == sum(node.is_named for node in full.nodes)
    encoded = source.encode()
    identifiers = [encoded[start:end].decode()
                   for (start, end), label in zip(named.spans, named.labels)
                   if label.startswith("identifier:")]
    assert identifiers == ["größe", "n", "n"]
    assert all(isinstance(node, tree_sitter.Node) for node in named.nodes)


def test_renamed_identifier_is_one_relabel() -> None:
    before = "def area(width, height):\n    return width * height\n"
    after = before.replace("area", "surface")
    assert quorb.distance(python_tree(before), python_tree(after)) == 1


def test_from_code_names_the_grammar_package_to_install() -> None:
    with pytest.raises(ImportError, match=re.escape("pip install tree-sitter-no-such-language")):
        Tree.from_code("x", "no-such-language")


@pytest.mark.parametrize(("read", "given", "message"), [
    (Tree.from_penn, b"(S)", "decode it first"),
    (Tree.from_nltk, "(S (NP I))", "read bracketed text with Tree.from_penn"),
    (Tree.from_nltk, nltk.Tree("S", [("dog", "NN")]), "not tuple"),
    (Tree.from_tree_sitter, "x = 1", "parse source text with Tree.from_code"),
])
def test_wrong_kind_of_input_is_a_type_error(read: Callable[[object], Tree], given: object,
                                             message: str) -> None:
    with pytest.raises(TypeError, match=re.escape(message)):
        read(given)
