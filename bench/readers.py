"""Times every reader of quorb at two input sizes, n and 10n nodes, on a
random tree and on a path (the deepest input), to show that each takes time
linear in its input: the ratio of the two times should stay at or below 12.
Then the same at c and 10c characters of input crafted against a reader
(markup that never ends, long names, runs of white space, words that look
like numbers to their end), with the peak memory each read takes beyond
its input.

    .venv/bin/python bench/readers.py [--n 10000] [--chars 100000] [--repeats 5]
                                      [--only {shapes,crafted}]

Each input is built before its timing starts, in the reader's own form
(text, nested objects, elements, a JSON value, Python source or an ``ast``
tree); the time is the least wall time of the reader alone over the repeats.
"""

from __future__ import annotations

import argparse
import ast
import random
import xml.etree.ElementTree as ET
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import quorb
import readers_formats
from readers_formats import nodes_or_error, repeated
from memory_probe import reset_peak, status_kib
from timing import measure
from trees import Children, random_shape, to_preorder

# Importing trees put the tests' helpers on the path.
from support.shapes import path_shape  # noqa: E402

BUDGET = 60.0
TAGS = ("div", "span", "section", "em")


@dataclass(frozen=True)
class Case:
    """One reader on one kind of input: `build(children, labels)` makes the
    input from a shape, `read(input)` reads it and returns the node count;
    `shapes` are the shapes whose form the input can take."""

    reader: str
    build: Callable[[Children, list[str]], Any]
    read: Callable[[Any], int]
    shapes: tuple[str, ...] = ("random", "path")


# --- inputs from a shape, each built with a stack of its own ---------------------

def preorder(children: Children, labels: list[str]) -> tuple[list[str], list[int]]:
    return to_preorder(labels, children)


def nested_pairs(children: Children, labels: list[str]) -> tuple[str, list[Any]]:
    built_labels, parents = preorder(children, labels)
    pairs: list[tuple[str, list[Any]]] = [(label, []) for label in built_labels]
    # Last to first, so that each child list comes out reversed.
    for node in range(len(parents) - 1, 0, -1):
        pairs[parents[node]][1].append(pairs[node])
    for _, kids in pairs:
        kids.reverse()
    return pairs[0]


def element(children: Children, labels: list[str], maker: Any = ET) -> Any:
    built_labels, parents = preorder(children, labels)
    elements: list[Any] = []
    for label, parent in zip(built_labels, parents):
        elements.append(maker.Element(label) if parent < 0
                        else maker.SubElement(elements[parent], label))
    return elements[0]


def lxml_element(children: Children, labels: list[str]) -> Any:
    from lxml import etree
    return element(children, labels, etree)


def markup(children: Children, labels: list[str]) -> str:
    """The tree as nested start and end tags."""
    built_labels, parents = preorder(children, labels)
    parts: list[str] = []
    open_nodes: list[int] = []
    for node, (label, parent) in enumerate(zip(built_labels, parents)):
        while open_nodes and open_nodes[-1] != parent:
            parts.append(f"</{built_labels[open_nodes.pop()]}>")
        parts.append(f"<{label}>")
        open_nodes.append(node)
    parts += [f"</{built_labels[node]}>" for node in reversed(open_nodes)]
    return "".join(parts)


def json_value(children: Children, labels: list[str]) -> Any:
    """Inner nodes as objects whose keys are out of order, leaves as strings."""
    built_labels, parents = preorder(children, labels)
    kids: list[list[Any]] = [[] for _ in built_labels]
    values: list[Any] = [None] * len(built_labels)
    for node in range(len(parents) - 1, -1, -1):
        items = kids[node][::-1]
        values[node] = ({f"k{len(items) - index}": item for index, item in enumerate(items)}
                        if items else built_labels[node])
        if node:
            kids[parents[node]].append(values[node])
    return values[0]


def dotbracket(children: Children, labels: list[str]) -> str:
    """Inner nodes as base pairs around their children, leaves unpaired."""
    built_labels, parents = preorder(children, labels)
    is_inner = [False] * len(parents)
    for parent in parents[1:]:
        is_inner[parent] = True
    parts: list[str] = []
    open_nodes: list[int] = []
    for node in range(1, len(parents)):
        while open_nodes and open_nodes[-1] != parents[node]:
            open_nodes.pop()
            parts.append(")")
        if is_inner[node]:
            parts.append("(")
            open_nodes.append(node)
        else:
            parts.append(".")
    return "".join(parts) + ")" * len(open_nodes)


def python_source(children: Children, labels: list[str]) -> str:
    """A module of functions, about as many syntax nodes as the shape has
    nodes (its form cannot follow the shape: Python nests blocks 100 deep at
    most), with non-ASCII text on every third line."""
    function = "def f{0}(a, b=1):\n    x = a + {0} * b\n    return g(x, 'größe')\n"
    return "".join(function.format(index) for index in range(len(children) // 20 + 1))


def python_ast(children: Children, labels: list[str]) -> ast.AST:
    """An expression as deep as the shape: Python's parser reads no deeper
    than a few thousand levels, so a deep tree is built by hand."""
    node: ast.expr = ast.Name("x", ast.Load())
    for _ in range(len(children) // 2):
        node = ast.UnaryOp(ast.USub(), node)
    return ast.Expression(node)


def written(tree: tuple[list[str], list[int]]) -> int:
    quorb.to_bracket(*tree)
    return len(tree[0])


def count(result: tuple[list[str], list[int]] | quorb.Tree) -> int:
    return len(result) if isinstance(result, quorb.Tree) else len(result[0])


CASES = [
    Case("from_bracket", lambda c, l: quorb.to_bracket(*preorder(c, l)),
         lambda text: count(quorb.from_bracket(text))),
    Case("to_bracket", preorder, written),
    Case("from_nested", nested_pairs, lambda pairs: count(quorb.from_nested(pairs))),
    Case("from_element", element, lambda root: count(quorb.from_element(root))),
    Case("from_html", markup, lambda html: count(quorb.from_html(html))),
    Case("from_json", json_value, lambda value: count(quorb.from_json(value))),
    Case("from_json(sort_keys)", json_value,
         lambda value: count(quorb.from_json(value, sort_keys=True))),
    Case("from_dotbracket", dotbracket, lambda text: count(quorb.from_dotbracket(text))),
    Case("Tree", preorder, lambda tree: count(quorb.Tree(*tree))),
    Case("Tree.from_python(source)", python_source,
         lambda source: count(quorb.Tree.from_python(source)), ("random",)),
    Case("Tree.from_python(ast)", python_ast,
         lambda root: count(quorb.Tree.from_python(root)), ("path",)),
    Case("Tree.from_lxml", lxml_element, lambda root: count(quorb.Tree.from_lxml(root))),
]

# The readers of parse trees, phylogenies and code, in the same form.
FORMAT_CASES = [Case(*row) for row in readers_formats.cases()]


@dataclass(frozen=True)
class Crafted:
    """One reader on input made against it: `make(chars)` builds about
    `chars` characters of it, `read(input)` reads it and returns the node
    count, 0 where the reader rightly raises ValueError."""

    reader: str
    input: str
    make: Callable[[int], Any]
    read: Callable[[Any], int]


def element_with_comments(maker: Any, chars: int) -> Any:
    """An element whose children are comments and processing instructions,
    each with a tail: about ten characters of XML each."""
    root = maker.Element("r")
    for index in range(chars // 10):
        child = maker.Comment("c") if index % 2 else maker.ProcessingInstruction("p", "d")
        child.tail = "t"
        root.append(child)
    return root


def lxml_with_comments(chars: int) -> Any:
    from lxml import etree
    return element_with_comments(etree, chars)


HTML_TEXT = nodes_or_error(lambda html: count(quorb.from_html(html, text=True)))
BRACKET = nodes_or_error(lambda text: count(quorb.from_bracket(text)))
DOTBRACKET = nodes_or_error(lambda text: count(quorb.from_dotbracket(text)))

CRAFTED = [
    Crafted("from_html", "unclosed start tags", repeated("<a"), HTML_TEXT),
    Crafted("from_html", "unclosed quotes", repeated("<a x='y"), HTML_TEXT),
    Crafted("from_html", "unclosed end tags", repeated("</"), HTML_TEXT),
    Crafted("from_html", "slashes in a tag", repeated("<a/"), HTML_TEXT),
    Crafted("from_html", "unclosed comments", repeated("<!--x>"), HTML_TEXT),
    Crafted("from_html", "unclosed marked sections", repeated("<![CDATA[x>"), HTML_TEXT),
    Crafted("from_bracket", "one long label", repeated("a", "{", "}"), BRACKET),
    Crafted("from_bracket", "escapes", repeated("\\{", "{", "}"), BRACKET),
    Crafted("from_bracket", "unclosed nodes", repeated("{"), BRACKET),
    Crafted("from_dotbracket", "unclosed pairs", repeated("("), DOTBRACKET),
    Crafted("from_element", "comments", lambda chars: element_with_comments(ET, chars),
            lambda root: count(quorb.from_element(root, text=True))),
    Crafted("Tree.from_lxml", "comments", lxml_with_comments,
            lambda root: count(quorb.Tree.from_lxml(root, text=True))),
] + [Crafted(*row) for row in readers_formats.crafted()]

SHAPES: dict[str, Callable[[int], Children]] = {
    "random": lambda n: random_shape(n, random.Random(n)),
    "path": path_shape,
}


def timed(case: Case, shape: Callable[[int], Children], n: int,
          repeats: int) -> tuple[int, float]:
    """The node count and the least seconds of one reader on one input: on
    a shared machine the least disturbed run shows the reader's own cost."""
    children = shape(n)
    labels = [TAGS[node % len(TAGS)] for node in range(n)]
    built = case.build(children, labels)
    result = measure([lambda: [case.read(built)]], repeats, BUDGET)[0]
    return result.distances[0], min(result.times)


def timed_crafted(case: Crafted, chars: int, repeats: int) -> tuple[float, float]:
    """The least seconds of one reader on `chars` characters of its crafted
    input, and the most memory in MiB that one read held beyond the input."""
    built = case.make(chars)
    seconds = min(measure([lambda: [case.read(built)]], repeats, BUDGET)[0].times)
    reset_peak()
    before = status_kib("VmRSS")
    case.read(built)
    return seconds, (status_kib("VmHWM") - before) / 1024


def print_shapes(n: int, repeats: int) -> None:
    print(f"{'reader':<26} {'shape':<7} {'nodes':>8} {'seconds':>9} "
          f"{'nodes':>8} {'seconds':>9} {'ratio':>6}")
    for case in CASES + FORMAT_CASES:
        for name in case.shapes:
            small_nodes, small = timed(case, SHAPES[name], n, repeats)
            large_nodes, large = timed(case, SHAPES[name], 10 * n, repeats)
            print(f"{case.reader:<26} {name:<7} {small_nodes:>8} {small:>9.4f} "
                  f"{large_nodes:>8} {large:>9.4f} {large / small:>6.1f}", flush=True)


def print_crafted(chars: int, repeats: int) -> None:
    print(f"{'reader':<18} {'crafted input':<26} {'chars':>8} {'seconds':>9} {'MiB':>6} "
          f"{'chars':>8} {'seconds':>9} {'MiB':>6} {'ratio':>6}")
    for case in CRAFTED:
        small, small_mib = timed_crafted(case, chars, repeats)
        large, large_mib = timed_crafted(case, 10 * chars, repeats)
        print(f"{case.reader:<18} {case.input:<26} {chars:>8} {small:>9.4f} {small_mib:>6.1f} "
              f"{10 * chars:>8} {large:>9.4f} {large_mib:>6.1f} {large / small:>6.1f}",
              flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=10_000, help="the smaller input's nodes")
    parser.add_argument("--chars", type=int, default=100_000,
                        help="the smaller crafted input's characters")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--only", choices=("shapes", "crafted"),
                        help="time one of the two tables only")
    options = parser.parse_args()
    if options.only != "crafted":
        print_shapes(options.n, options.repeats)
    if options.only != "shapes":
        print_crafted(options.chars, options.repeats)


if __name__ == "__main__":
    main()
