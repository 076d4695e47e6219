"""Preorder arrays from trees held as nested Python objects or XML elements."""

from __future__ import annotations

import xml.etree.ElementTree as ET
from collections.abc import Callable, Iterable, Iterator
from typing import Any, TypeVar, overload

__all__ = ["from_element", "from_nested"]

Node = TypeVar("Node")
Label = TypeVar("Label")


@overload
def from_nested(tree: tuple[Label, Iterable[Any]]) -> tuple[list[Label], list[int]]: ...
@overload
def from_nested(
    tree: Node,
    *,
    label: Callable[[Node], Label],
    children: Callable[[Node], Iterable[Node]],
) -> tuple[list[Label], list[int]]: ...


def from_nested(
    tree: Any,
    *,
    label: Callable[[Any], Any] = lambda node: node[0],
    children: Callable[[Any], Iterable[Any]] = lambda node: node[1],
) -> tuple[list[Any], list[int]]:
    """Preorder labels and parent indices (-1 for the root) of ``tree``.

    ``label(node)`` gives a node's label and ``children(node)`` its children
    in order; by default a node is a ``(label, children)`` pair such as
    ``("a", [("b", []), ("c", [])])``. The walk keeps its own stack, so depth
    is not bounded by the recursion limit.
    """
    labels = [label(tree)]
    parents = [-1]
    # Each open node with the iterator over its children not yet visited.
    pending: list[tuple[int, Iterator[Any]]] = [(0, iter(children(tree)))]
    while pending:
        parent, siblings = pending[-1]
        # One child per step, so that its subtree is numbered before its
        # next sibling.
        for child in siblings:
            parents.append(parent)
            labels.append(label(child))
            pending.append((len(labels) - 1, iter(children(child))))
            break
        else:
            pending.pop()
    return labels, parents


def from_element(element: ET.Element) -> tuple[list[str], list[int]]:
    """Preorder tags and parent indices of an ElementTree element and its
    descendants. Comments and processing instructions, whose tag is not a
    string, are left out."""
    return from_nested(element, label=_tag, children=_child_elements)


def _tag(element: ET.Element) -> str:
    return element.tag


def _child_elements(element: ET.Element) -> list[ET.Element]:
    return [child for child in element if isinstance(child.tag, str)]
