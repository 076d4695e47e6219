"""Bracket notation: ``{a{b}{c}}`` is a root ``a`` with children ``b`` and
``c``. Inside a label, ``\\{``, ``\\}`` and ``\\\\`` stand for a literal brace
or backslash."""

from __future__ import annotations

import re
from collections.abc import Sequence

__all__ = ["from_bracket", "to_bracket"]

# A label runs to the next unescaped brace; a backslash that escapes nothing
# ends the match early, and the parser reports it there.
_LABEL = re.compile(r"(?:[^{}\\]|\\[{}\\])*")
_ESCAPE = re.compile(r"\\(.)", re.DOTALL)
_SPECIAL = re.compile(r"[{}\\]")


def from_bracket(text: str) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices (-1 for the root) of the tree in
    ``text``.

    Raises ValueError, naming the 0-based character position, for an empty
    text, unbalanced braces, a stray backslash or anything after the root.
    """
    labels: list[str] = []
    parents: list[int] = []
    # (node, position of its "{") for every node not yet closed.
    open_nodes: list[tuple[int, int]] = []
    position = 0
    while True:
        if not text.startswith("{", position):
            expected = "'{' or '}'" if open_nodes else "'{'"
            raise ValueError(f"expected {expected} at position {position}, "
                             f"found {_describe(text, position)}")
        parents.append(open_nodes[-1][0] if open_nodes else -1)
        open_nodes.append((len(labels), position))
        label = _LABEL.match(text, position + 1)
        assert label is not None  # the pattern matches the empty string
        labels.append(_unescape(label.group()))
        position = label.end()
        if text.startswith("\\", position):
            raise ValueError(f"invalid escape at position {position}: "
                             "a backslash must precede '{', '}' or '\\'")
        while text.startswith("}", position):
            open_nodes.pop()
            position += 1
            if not open_nodes:
                if position < len(text):
                    raise ValueError(f"text after the root at position {position}")
                return labels, parents
        if position == len(text):
            raise ValueError(f"unclosed '{{' at position {open_nodes[-1][1]}")


def to_bracket(labels: Sequence[str], parents: Sequence[int]) -> str:
    """Bracket notation of the tree with these preorder labels and parents,
    escaping braces and backslashes in labels.

    Raises ValueError unless the arrays describe one tree numbered in
    preorder: node 0 the root with a negative parent, and every later node
    a child of the node before it or of one of that node's ancestors.
    """
    if len(labels) != len(parents):
        raise ValueError(f"{len(labels)} labels but {len(parents)} parents")
    if not labels:
        raise ValueError("a tree has at least one node")
    if parents[0] >= 0:
        raise ValueError(f"the root's parent must be negative, not {parents[0]}")
    pieces = ["{", _escape(labels[0])]
    path = [0]
    for node in range(1, len(labels)):
        parent = parents[node]
        while path and path[-1] != parent:
            path.pop()
            pieces.append("}")
        if not path:
            raise ValueError(
                f"node {node} has parent {parent}, which is neither node "
                f"{node - 1} nor one of its ancestors: not a preorder tree")
        pieces += ("{", _escape(labels[node]))
        path.append(node)
    pieces.append("}" * len(path))
    return "".join(pieces)


def _describe(text: str, position: int) -> str:
    return repr(text[position]) if position < len(text) else "the end of the text"


def _unescape(label: str) -> str:
    return _ESCAPE.sub(r"\1", label) if "\\" in label else label


def _escape(label: str) -> str:
    return _SPECIAL.sub(r"\\\g<0>", label)
