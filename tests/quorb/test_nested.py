"""Preorder arrays from nested objects and from ElementTree elements."""

import sys
import xml.etree.ElementTree as ET

import pytest

from quorb import from_element, from_nested

LABELS = ["a", "b", "c", "d", "e", "f"]
PARENTS = [-1, 0, 0, 2, 2, 0]

PAIRS = ("a", [("b", []), ("c", [("d", []), ("e", [])]), ("f", [])])
XML = "<a><b/><c><d/><!-- left out --><?pi left out?><e>text</e></c><f/></a>"


def as_dict(pair):
    label, children = pair
    return {"name": label, "kids": [as_dict(child) for child in children]}


def test_pairs_by_default():
    assert from_nested(PAIRS) == (LABELS, PARENTS)


def test_accessors_for_other_objects():
    tree = as_dict(PAIRS)
    result = from_nested(tree, label=lambda node: node["name"],
                         children=lambda node: iter(node["kids"]))
    assert result == (LABELS, PARENTS)


def test_element_tags_without_comments_and_processing_instructions():
    builder = ET.TreeBuilder(insert_comments=True, insert_pis=True)
    element = ET.fromstring(XML, parser=ET.XMLParser(target=builder))
    assert from_element(element) == (LABELS, PARENTS)


def deep_pairs(depth):
    tree = ("x", [])
    for _ in range(depth - 1):
        tree = ("x", [tree])
    return tree


def deep_element(depth):
    root = node = ET.Element("x")
    for _ in range(depth - 1):
        node = ET.SubElement(node, "x")
    return root


@pytest.mark.parametrize("build, convert", [(deep_pairs, from_nested),
                                            (deep_element, from_element)])
def test_depth_beyond_the_recursion_limit(build, convert):
    depth = 10 * sys.getrecursionlimit()
    labels, parents = convert(build(depth))
    assert labels == ["x"] * depth
    assert parents == list(range(-1, depth - 1))
