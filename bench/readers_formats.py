"""Linearity cases of the readers of parse trees, Newick text and code, in
the form of bench/readers.py: each row of ``cases()`` is ``(reader, build,
read)``, where ``build(children, labels)`` writes a tree shape (child lists
by node id, the root 0) in the reader's input format, untimed, and
``read(input)`` reads it and returns the node count; each row of
``crafted()`` is ``(reader, input, make, read)``, where ``make(chars)``
writes about ``chars`` characters of text made against the reader.

bench/readers.py times them beside the other readers.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

from quorb import Tree

Children = list[list[int]]
Row = tuple[str, Callable[[Children, list[str]], Any], Callable[[Any], int]]


def _written(children: Children, labels: list[str], leaf: Callable[[str], str],
             opening: Callable[[str], str], separator: str,
             closing: Callable[[str], str]) -> str:
    """The tree as text: a leaf as ``leaf(label)``, an inner node as
    ``opening(label)``, its children joined by ``separator``, then
    ``closing(label)``. A stack of its own, for paths of any length."""
    parts: list[str] = []
    # A node to write, or the text that closes a node or separates two.
    pending: list[int | str] = [0]
    while pending:
        item = pending.pop()
        if isinstance(item, str):
            parts.append(item)
            continue
        label, kids = labels[item], children[item]
        if not kids:
            parts.append(leaf(label))
            continue
        parts.append(opening(label))
        pending.append(closing(label))
        for index, kid in enumerate(reversed(kids)):
            pending.append(kid)
            if index < len(kids) - 1:
                pending.append(separator)
    return "".join(parts)


def penn_text(children: Children, labels: list[str]) -> str:
    return _written(children, labels, str, lambda label: f"({label} ", " ", lambda _: ")")


def newick_text(children: Children, labels: list[str]) -> str:
    """Every node named, with a branch length, and a comment on inner nodes."""
    return _written(children, labels, lambda label: f"{label}:0.5", lambda _: "(", ",",
                    lambda label: f")[&c]'{label} x':1") + ";"


def python_calls(children: Children, labels: list[str]) -> str:
    """An inner node as a call of its label on its children, a leaf as a
    name: an expression as deep as the tree."""
    return _written(children, labels, str, lambda label: f"{label}(", ", ",
                    lambda _: ")") + "\n"


def nltk_tree(children: Children, labels: list[str]) -> Any:
    import nltk  # type: ignore[import-untyped]
    built: list[Any] = list(labels)
    # Children have larger ids than their parents in every shape here.
    for node in range(len(children) - 1, -1, -1):
        if children[node]:
            built[node] = nltk.Tree(labels[node], [built[kid] for kid in children[node]])
    return built[0]


def repeated(piece: str, before: str = "", after: str = "") -> Callable[[int], str]:
    """Text of about `chars` characters: `piece` repeated between `before`
    and `after`."""
    return lambda chars: before + piece * max(1, chars // len(piece)) + after


def nodes_or_error(read: Callable[[Any], int]) -> Callable[[Any], int]:
    """`read`, with 0 nodes for the ValueError of a text it rightly refuses."""
    def counted(given: Any) -> int:
        try:
            return read(given)
        except ValueError:
            return 0
    return counted


def cases() -> list[Row]:
    """One row per reader."""
    return [
        ("Tree.from_penn", penn_text, lambda text: len(Tree.from_penn(text))),
        ("Tree.from_nltk", nltk_tree, lambda tree: len(Tree.from_nltk(tree))),
        ("Tree.from_newick", newick_text, lambda text: len(Tree.from_newick(text))),
        ("Tree.from_code(python)", python_calls,
         lambda source: len(Tree.from_code(source, "python"))),
    ]


def crafted() -> list[tuple[str, str, Callable[[int], str], Callable[[str], int]]]:
    """Texts that a reader could take quadratic time or a per-character
    state over: long quoted names, runs of white space and comments, words
    that look like numbers to the end, unclosed brackets."""
    newick = nodes_or_error(lambda text: len(Tree.from_newick(text)))
    penn = nodes_or_error(lambda text: len(Tree.from_penn(text)))
    return [
        ("Tree.from_newick", "quoted name", repeated("a", "('", "');"), newick),
        ("Tree.from_newick", "quoted name of quotes", repeated("''", "('", "');"), newick),
        ("Tree.from_newick", "white space", repeated(" ", "(a", ");"), newick),
        ("Tree.from_newick", "comments", repeated("[]", "(a", ");"), newick),
        ("Tree.from_newick", "digits, then no number", repeated("1", "(a:", "x);"), newick),
        ("Tree.from_newick", "unclosed clades", repeated("("), newick),
        ("Tree.from_penn", "one long word", repeated("x", "(S ", ")"), penn),
        ("Tree.from_penn", "unclosed brackets", repeated("(S "), penn),
    ]
