"""Trees with their source positions and node objects: Python's syntax
trees, lxml elements, JSON with sorted keys, and what a tree's metadata
does and does not take part in."""

import ast
import inspect
import json
import json.decoder
import pickle
import sys
import xml.etree.ElementTree as ET

import pytest

import quorb
from quorb import Tree, from_element, from_json

SMALL_MODULE = """import os as system
def area(r, *, pi=3.14):
    return pi * r ** 2
"""

SMALL_MODULE_TREE = [
    # (label, parent) in preorder
    ("Module", -1),
    ("Import", 0),
    ("alias:os as system", 1),
    ("FunctionDef:area", 0),
    ("arguments", 3),
    ("arg:r", 4),
    ("arg:pi", 4),
    ("Constant:3.14", 4),
    ("Return", 3),
    ("BinOp", 8),
    ("Name:pi", 9),
    ("Mult", 9),
    ("BinOp", 9),
    ("Name:r", 12),
    ("Pow", 12),
    ("Constant:2", 12),
]


def test_python_labels_and_parents():
    tree = Tree.from_python(SMALL_MODULE)
    assert list(zip(tree.labels, tree.parents)) == SMALL_MODULE_TREE
    bare = Tree.from_python(SMALL_MODULE, values=False)
    assert bare.labels == tuple(label.split(":")[0] for label, _ in SMALL_MODULE_TREE)


def test_python_nodes_are_the_syntax_tree_without_contexts():
    source = inspect.getsource(json.decoder)
    syntax_tree = ast.parse(source)
    expected = [node for node in ast.walk(syntax_tree) if not isinstance(node, ast.expr_context)]
    tree = Tree.from_python(syntax_tree)
    assert len(tree) == len(expected) > 1000
    assert {id(node) for node in tree.nodes} == {id(node) for node in expected}
    assert tree.spans is None
    assert Tree.from_python(source) == tree


SPAN_SOURCE = 'größe = 1\nname = "ünï" + größe\nobj.attribut(keyword=x)\n'


def test_python_spans_cut_nodes_out_of_the_source():
    tree = Tree.from_python(SPAN_SOURCE)
    cut = {label: SPAN_SOURCE[start:end]
           for label, span in zip(tree.labels, tree.spans) if span is not None
           for start, end in [span]}
    assert cut["Name:größe"] == "größe"
    assert cut["Name:name"] == "name"
    assert cut["Constant:'ünï'"] == '"ünï"'
    assert cut["BinOp"] == '"ünï" + größe'
    assert cut["Attribute:attribut"] == "obj.attribut"
    assert cut["keyword:keyword"] == "keyword=x"
    # Nodes without positions have no span.
    assert tree.spans[0] is None and tree.labels[0] == "Module"


def test_one_renamed_identifier_is_one_relabel():
    before = Tree.from_python(SMALL_MODULE)
    after = Tree.from_python(SMALL_MODULE.replace("return pi", "return tau"))
    assert quorb.distance(before, after) == 1


@pytest.mark.parametrize("source, message", [
    ("def f(:\n    pass\n", "line 1, column 7: invalid syntax"),
    ("x = (1,\n  2 +\n", "line 1, column 5: '(' was never closed"),
    ("é = 'ü' +\n", "line 1, column 10: invalid syntax"),
])
def test_python_syntax_errors_name_the_place(source, message):
    with pytest.raises(ValueError) as error:
        Tree.from_python(source)
    assert str(error.value) == message


def test_python_refuses_bytes():
    with pytest.raises(TypeError, match="decode it first"):
        Tree.from_python(b"x = 1")


def test_python_depth():
    # ast.parse gives up a few thousand levels down; from_python itself
    # does not: a syntax tree built by hand reads 100,000 levels deep.
    depth = 100_000
    assert depth > 10 * sys.getrecursionlimit()
    node: ast.expr = ast.Name("x", ast.Load())
    for _ in range(depth):
        node = ast.UnaryOp(ast.USub(), node)
    tree = Tree.from_python(ast.Expression(node))
    assert len(tree) == 2 * depth + 2
    assert tree.labels[-1] == "Name:x"
    parsed = Tree.from_python("-" * 1000 + "x")
    assert parsed.labels[-1] == "Name:x" and len(parsed) == 2003


lxml_etree = pytest.importorskip("lxml.etree")

LXML_DOCUMENTS = [
    "<a/>",
    '<doc lang="en" id="d1">Intro <b>bold</b> tail<!-- note --> more'
    '<p class="x"/><?pi left out?>\n</doc>',
    '<r xmlns:n="urn:x"><n:item n:k="v">one</n:item>two<n:item/></r>',
]
OPTIONS = [{}, {"text": True}, {"attributes": True}, {"text": True, "attributes": True}]


def element_tree_with_comments(text):
    builder = ET.TreeBuilder(insert_comments=True, insert_pis=True)
    return ET.fromstring(text, parser=ET.XMLParser(target=builder))


@pytest.mark.parametrize("options", OPTIONS, ids=lambda options: "+".join(options) or "tags")
@pytest.mark.parametrize("document", LXML_DOCUMENTS)
def test_lxml_reads_as_element_tree_does(document, options):
    element = lxml_etree.fromstring(document)
    tree = Tree.from_lxml(element, **options)
    assert tree == Tree(*from_element(element_tree_with_comments(document), **options))
    assert Tree.from_lxml(element.getroottree(), **options) == tree
    assert [node for node in tree.nodes if node is not None] == [
        node for node in element.iter() if isinstance(node.tag, str)]


def test_lxml_refuses_other_elements():
    with pytest.raises(TypeError, match="lxml element"):
        Tree.from_lxml(ET.fromstring("<a/>"))


def test_lxml_entities_are_left_out_and_their_tails_kept():
    parser = lxml_etree.XMLParser(resolve_entities=False)
    element = lxml_etree.fromstring('<!DOCTYPE a [<!ENTITY e "x">]><a>t&e;u<b/></a>', parser)
    assert str(Tree.from_lxml(element, text=True)) == "{a{t}{u}{b}}"


@pytest.mark.parametrize("given, kind", [
    (lxml_etree.Comment("x"), "a comment"),
    (lxml_etree.ProcessingInstruction("target", "data"), "a processing instruction"),
    (lxml_etree.Entity("amp"), "an entity"),
])
def test_lxml_comment_instruction_or_entity_is_no_element_to_read(given, kind):
    with pytest.raises(TypeError, match=f"Tree.from_lxml reads an element, not {kind}"):
        Tree.from_lxml(given)


def test_json_sort_keys():
    before = json.loads('{"name": "quorb", "tags": ["tree"], "stable": false}')
    after = json.loads('{"stable": false, "name": "quorb", "tags": ["tree"]}')
    assert from_json(after, sort_keys=True) == from_json(before, sort_keys=True) == (
        ["{}", "name", '"quorb"', "stable", "false", "tags", "[]", '"tree"'],
        [-1, 0, 1, 0, 3, 0, 5, 6])
    assert quorb.distance(Tree.from_json(before), Tree.from_json(after)) > 0
    assert quorb.distance(Tree.from_json(before, sort_keys=True),
                          Tree.from_json(after, sort_keys=True)) == 0


def test_metadata_takes_no_part_in_equality_hash_or_repr():
    plain = Tree(["a", "b"], [-1, 0])
    described = Tree(["a", "b"], [-1, 0], spans=[(0, 5), None], nodes=[object(), "b"])
    assert described == plain and hash(described) == hash(plain)
    assert repr(described) == repr(plain)
    assert described.spans == ((0, 5), None) and plain.spans is None and plain.nodes is None
    assert quorb.distance(described, "{a{c}}") == 1


def test_pickling_keeps_spans_and_the_nodes_that_pickle():
    unpicklable = lambda: None  # noqa: E731
    tree = Tree(["a", "b", "c"], [-1, 0, 0], spans=[(0, 9), (1, 2), None],
                nodes=[("a", [1]), unpicklable, 3])
    copy = pickle.loads(pickle.dumps(tree))
    assert copy == tree and copy.spans == tree.spans
    assert copy.nodes == (("a", [1]), None, 3)
    deep = Tree.from_python(ast.Expression(_deep_not(20_000)))
    assert [type(node) for node in pickle.loads(pickle.dumps(deep)).nodes] == [
        type(node) for node in deep.nodes]


def _deep_not(depth):
    node: ast.expr = ast.Name("x", ast.Load())
    for _ in range(depth):
        node = ast.UnaryOp(ast.Not(), node)
    return node


@pytest.mark.parametrize("arguments, error, message", [
    ({"spans": [(0, 1)]}, ValueError, "spans has 1 entries for a tree of 2 nodes"),
    ({"nodes": [1, 2, 3]}, ValueError, "nodes has 3 entries for a tree of 2 nodes"),
    ({"spans": [(0, 1), (3, 2)]}, ValueError, r"spans\[1\] = \(3, 2\) is not 0 <= start <= end"),
    ({"spans": [(-1, 1), None]}, ValueError, r"spans\[0\] = \(-1, 1\)"),
    ({"spans": [(0, 1), (0.5, 2)]}, TypeError,
     r"spans\[1\] is tuple \(0.5, 2\), not a \(start, end\)"),
    ({"spans": [(0, 1), 7]}, TypeError, r"spans\[1\] is int 7"),
])
def test_metadata_is_checked(arguments, error, message):
    with pytest.raises(error, match=message):
        Tree(["a", "b"], [-1, 0], **arguments)
