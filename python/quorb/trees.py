"""Trees as users hold them, read into the preorder arrays the engine takes:
one label per node in preorder and each node's parent index, -1 for the root.

Readers: bracket notation (and back), nested Python objects, XML elements,
HTML text, parsed JSON values and RNA secondary structures in dot-bracket
notation. Every reader keeps its own stack, so depth is not bounded by the
recursion limit.
"""

from __future__ import annotations

import json
import operator
import re
import xml.etree.ElementTree as ET
from collections import Counter
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from html.parser import HTMLParser
from typing import Any, TypeVar, Union, overload

from quorb import _core

__all__ = [
    "Tree",
    "TreeLike",
    "as_tree",
    "as_trees",
    "from_bracket",
    "from_dotbracket",
    "from_element",
    "from_html",
    "from_json",
    "from_nested",
    "to_bracket",
]

Node = TypeVar("Node")
Label = TypeVar("Label")


# --- nested objects ----------------------------------------------------------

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


# --- bracket notation --------------------------------------------------------

# One step of the scan: a node's "{" and label, then the "}" of every node
# that closes right after it, with the white space around those braces. A
# label runs to the next brace that is not escaped, or stops short at a
# backslash that escapes nothing. Every quantifier is possessive, so the
# regex engine keeps nothing to backtrack into: a label of millions of
# characters or escapes is matched in constant memory.
_NODE = re.compile(r"\{([^{}\\]*+(?:\\[{}\\][^{}\\]*+)*+)((?:\s*+\})*+)\s*+")
_SPECIAL = re.compile(r"[{}\\]")
_NOT_SPACE = re.compile(r"\S")


def from_bracket(text: str, *, strip: bool = True) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices (-1 for the root) of the tree in
    bracket notation ``text``: ``{a{b}{c}}`` is a root ``a`` with children
    ``b`` and ``c``. Inside a label, ``\\{``, ``\\}`` and ``\\\\`` stand for a
    literal brace or backslash.

    White space before the root, after it and between a ``}`` and the next
    brace is ignored. With ``strip`` (the default) a label's leading and
    trailing white space is dropped too, so a tree can be laid out over
    several lines; ``strip=False`` keeps each label's text exactly.

    Raises ValueError, naming the line and column (both from 1), for an
    empty text, unbalanced braces, a stray backslash, text between a ``}``
    and the next brace, or anything after the root.
    """
    labels: list[str] = []
    parents: list[int] = []
    # Number, and position of the "{", of every node not yet closed.
    open_nodes: list[int] = []
    opened_at: list[int] = []
    position = _skip_space(text, 0)
    label_end = -1
    while node := _NODE.match(text, position):
        parents.append(open_nodes[-1] if open_nodes else -1)
        open_nodes.append(len(labels))
        opened_at.append(position)
        label, closing = node.groups()
        labels.append(_label(label, strip))
        position, label_end = node.end(), node.end(1)
        closed = closing.count("}")
        if closed >= len(open_nodes):
            if closed > len(open_nodes) or position < len(text):
                raise _text_after_root(text, node.start(2), len(open_nodes))
            return labels, parents
        if closed:
            del open_nodes[-closed:], opened_at[-closed:]
    raise _bracket_error(text, position, position == label_end, opened_at)


def _skip_space(text: str, position: int) -> int:
    found = _NOT_SPACE.search(text, position)
    return found.start() if found else len(text)


def _label(raw: str, strip: bool) -> str:
    label = _unescape(raw) if "\\" in raw else raw
    return label.strip() if strip else label


def _text_after_root(text: str, closing: int, depth: int) -> ValueError:
    """The root closes at the ``depth``-th brace of the run of closing
    braces from ``closing``; something other than white space follows."""
    root_end = closing
    for _ in range(depth):
        root_end = text.index("}", root_end) + 1
    extra = _skip_space(text, root_end)
    return _error(text, extra, f"expected the end of the text after the root, "
                               f"found {_found(text, extra)}")


def _bracket_error(text: str, position: int, after_label: bool,
                   opened_at: list[int]) -> ValueError:
    """What stops the scan at ``position``, where no node starts."""
    if position == len(text) and opened_at:
        return _error(text, position,
                      f"unclosed '{{' opened at {_where(text, opened_at[-1])}")
    if after_label and text[position] == "\\":
        return _error(text, position, "invalid escape: a backslash must precede '{', "
                                      f"'}}' or '\\', found {_found(text, position + 1)}")
    expected = "'{' or '}'" if opened_at else "'{'"
    return _error(text, position, f"expected {expected}, found {_found(text, position)}")


def _error(text: str, position: int, message: str) -> ValueError:
    return ValueError(f"{_where(text, position)}: {message}")


def _where(text: str, position: int) -> str:
    line = text.count("\n", 0, position) + 1
    column = position - text.rfind("\n", 0, position)
    return f"line {line}, column {column}"


def _found(text: str, position: int) -> str:
    return repr(text[position]) if position < len(text) else "the end of the text"


def _unescape(raw: str) -> str:
    # A brace in a label is always escaped, so a backslash right before a
    # brace is always its escape; the backslashes left then come in pairs.
    return raw.replace("\\{", "{").replace("\\}", "}").replace("\\\\", "\\")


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


def _escape(label: str) -> str:
    return _SPECIAL.sub(r"\\\g<0>", label)


# --- RNA secondary structure -------------------------------------------------

_RNA_ROOT_LABEL = "root"
_RNA_PAIR_LABEL = "P"
_RNA_UNPAIRED_LABEL = "."
_PSEUDOKNOT_BRACKETS = "[]{}<>"


def from_dotbracket(structure: str, sequence: str | None = None) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices of an RNA secondary structure in
    dot-bracket notation, such as ``"((..).)"``.

    The root is a virtual node labelled ``"root"``, so that a structure with
    several outermost pairs or unpaired bases is still one tree. Each base
    pair ``(`` … ``)`` is one node, labelled ``"P"``, whose children are
    what lies between its two brackets; each unpaired base ``.`` is a leaf
    labelled ``"."``. With ``sequence`` (one base per position) a pair is
    labelled with its two bases, 5' first (``"GC"``), and an unpaired base
    with its base (``"A"``).

    Raises ValueError naming the position (counted from 1) of a pseudoknot
    bracket (``[]{}<>``), any other character, or an unmatched bracket;
    and when ``sequence`` is not as long as ``structure``.
    """
    if sequence is not None and len(sequence) != len(structure):
        raise ValueError(f"the sequence has {len(sequence)} bases but the structure "
                         f"{len(structure)} positions")
    labels = [_RNA_ROOT_LABEL]
    parents = [-1]
    # (node, index of its "(") for every pair not yet closed.
    open_pairs: list[tuple[int, int]] = []
    for index, symbol in enumerate(structure):
        if symbol == ")":
            if not open_pairs:
                raise ValueError(f"unmatched ')' at position {index + 1}")
            node, opened = open_pairs.pop()
            if sequence is not None:
                labels[node] = sequence[opened] + sequence[index]
            continue
        _check_dotbracket_symbol(symbol, index)
        parents.append(open_pairs[-1][0] if open_pairs else 0)
        if symbol == "(":
            labels.append(_RNA_PAIR_LABEL)
            open_pairs.append((len(labels) - 1, index))
        else:
            labels.append(_RNA_UNPAIRED_LABEL if sequence is None else sequence[index])
    if open_pairs:
        raise ValueError(f"unmatched '(' at position {open_pairs[-1][1] + 1}")
    return labels, parents


def _check_dotbracket_symbol(symbol: str, index: int) -> None:
    if symbol in _PSEUDOKNOT_BRACKETS:
        raise ValueError(f"pseudoknot bracket {symbol!r} at position {index + 1}: "
                         "only '(', ')' and '.' can be read")
    if symbol not in "(.":
        raise ValueError(f"unexpected {symbol!r} at position {index + 1}: "
                         "only '(', ')' and '.' can be read")


# --- JSON --------------------------------------------------------------------

_JSON_OBJECT_LABEL = "{}"
_JSON_ARRAY_LABEL = "[]"


@dataclass(frozen=True, slots=True)
class _Member:
    """One key of a JSON object with its value: a node of its own, so that
    the key is a label and the value its only child."""

    key: str
    value: object


def from_json(value: object) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices of a parsed JSON value, as
    ``json.loads`` returns it.

    An object is a node labelled ``"{}"`` with one child per key, in the
    object's order; a key is a node labelled with the key itself, whose only
    child is the tree of its value. A list is a node labelled ``"[]"`` with
    one child per item. A string, number, ``True``, ``False`` or ``None`` is a
    leaf labelled with its JSON text (``json.dumps`` without ASCII escapes):
    ``'"text"'``, ``"1"``, ``"1.5"``, ``"true"``, ``"null"``.

    Raises TypeError for anything else, such as a tuple or a key that is
    not a string.
    """
    return from_nested(value, label=_json_label, children=_json_children)


def _json_label(node: object) -> str:
    if isinstance(node, _Member):
        return node.key
    if isinstance(node, dict):
        return _JSON_OBJECT_LABEL
    if isinstance(node, list):
        return _JSON_ARRAY_LABEL
    if node is None or isinstance(node, (str, int, float)):
        return json.dumps(node, ensure_ascii=False)
    raise TypeError(f"a {type(node).__name__} is not a JSON value")


def _json_children(node: object) -> Iterable[object]:
    if isinstance(node, _Member):
        return (node.value,)
    if isinstance(node, dict):
        return (_member(key, value) for key, value in node.items())
    if isinstance(node, list):
        return node
    return ()


def _member(key: object, value: object) -> _Member:
    if not isinstance(key, str):
        raise TypeError(f"JSON object keys are strings, not {type(key).__name__}: {key!r}")
    return _Member(key, value)


# --- XML ---------------------------------------------------------------------

def from_element(
    element: ET.Element[Any] | ET.ElementTree[Any],
    *,
    text: bool = False,
    attributes: bool = False,
) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices of an ElementTree element and its
    descendants, or of an ElementTree's root, with tags as labels.

    With ``attributes``, an element's attributes come first among its
    children, as leaves labelled ``name=value`` sorted by name. With
    ``text``, each text and tail that is not only white space becomes a leaf
    labelled with it, stripped of leading and trailing white space, where it
    stands in the document: an element's text before its first child
    element, a child's tail after that child. Comments and processing
    instructions, whose tag is not a string, are left out (their tails are
    not).
    """
    # Typed as any node of the walk, so that text and attribute leaves fit.
    root: ET.Element[Any] | str = _root_element(element)
    return from_nested(root, label=_xml_label,
                       children=lambda node: _xml_children(node, text, attributes))


def _root_element(element: ET.Element[Any] | ET.ElementTree[Any]) -> ET.Element[Any]:
    if not isinstance(element, ET.ElementTree):
        return element
    root: ET.Element[Any] | None = element.getroot()
    if root is None:
        raise ValueError("the ElementTree has no root element")
    return root


def _xml_label(node: ET.Element[Any] | str) -> str:
    return node if isinstance(node, str) else str(node.tag)


def _xml_children(node: ET.Element[Any] | str, text: bool,
                  attributes: bool) -> list[ET.Element[Any] | str]:
    """An element's children in document order; text and attribute leaves
    are their labels, which are all they need."""
    if isinstance(node, str):
        return []
    children: list[ET.Element[Any] | str] = []
    if attributes:
        children += [f"{name}={value}" for name, value in sorted(node.attrib.items())]
    if text:
        children += _text_leaf(node.text)
    for child in node:
        if isinstance(child.tag, str):
            children.append(child)
        if text:
            children += _text_leaf(child.tail)
    return children


def _text_leaf(text: str | None) -> list[str]:
    stripped = text.strip() if text else ""
    return [stripped] if stripped else []


# --- HTML --------------------------------------------------------------------

_DOCUMENT_LABEL = "#document"

_VOID_ELEMENTS = frozenset({
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
    "param", "source", "track", "wbr"})
_RAW_TEXT_ELEMENTS = frozenset({"script", "style"})
# An open element is looked for from the innermost outward, never past one
# of these: a table cell or a button keeps its own content apart.
_SCOPE = frozenset({
    "applet", "caption", "html", "marquee", "object", "table", "td", "template", "th"})
# The parts of a table are looked for up to the table itself.
_TABLE_SCOPE = frozenset({"html", "table", "template"})
_TABLE_PARTS = frozenset({
    "caption", "colgroup", "table", "tbody", "td", "tfoot", "th", "thead", "tr"})
_TABLE_SECTIONS = frozenset({"tbody", "tfoot", "thead"})
_BLOCK_STARTS = frozenset({
    "address", "article", "aside", "blockquote", "center", "dd", "details",
    "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup",
    "hr", "li", "listing", "main", "menu", "nav", "ol", "p", "plaintext", "pre",
    "search", "section", "summary", "table", "ul", "xmp"})


@dataclass(frozen=True)
class _ImpliedEnd:
    """A start tag in ``starts`` closes the innermost open element whose tag
    is in ``closes`` (and everything opened inside it), unless an element in
    ``boundary`` comes first."""

    starts: frozenset[str]
    closes: frozenset[str]
    boundary: frozenset[str]


# In the order they apply: an <li> first closes the previous <li> (and a <p>
# inside it), then a <p> the <li> itself was opened in.
_IMPLIED_ENDS = (
    _ImpliedEnd(frozenset({"body"}), frozenset({"head"}), frozenset({"html"})),
    _ImpliedEnd(frozenset({"li"}), frozenset({"li"}), _SCOPE | {"menu", "ol", "ul"}),
    _ImpliedEnd(frozenset({"dd", "dt"}), frozenset({"dd", "dt"}), _SCOPE | {"dl"}),
    _ImpliedEnd(_BLOCK_STARTS, frozenset({"p"}), _SCOPE | {"button"}),
    _ImpliedEnd(_TABLE_SECTIONS, _TABLE_SECTIONS, _TABLE_SCOPE),
    _ImpliedEnd(frozenset({"tr"}), frozenset({"tr"}), _TABLE_SCOPE | _TABLE_SECTIONS),
    _ImpliedEnd(frozenset({"td", "th"}), frozenset({"td", "th"}),
                _TABLE_SCOPE | _TABLE_SECTIONS | {"tr"}),
    _ImpliedEnd(frozenset({"optgroup", "option"}), frozenset({"option"}),
                frozenset({"datalist", "optgroup", "select"})),
    _ImpliedEnd(frozenset({"optgroup"}), frozenset({"optgroup"}), frozenset({"select"})),
)


def from_html(html: str, *, text: bool = False,
              attributes: bool = False) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices of an HTML document or fragment,
    with tag names (lower case) as labels; ``text`` and ``attributes`` add
    leaves as in ``from_element``, entities already replaced by their
    characters.

    Elements are closed the way browsers close them: void elements such as
    ``<br>`` and ``<img>`` have no children; an unclosed ``<p>`` ends at the
    next block-level start tag, an ``<li>`` at the next ``<li>``, a ``<dt>``
    or ``<dd>`` at the next of either, a ``<tr>``, ``<td>``, ``<th>`` or
    ``<option>`` at the next of its kind, a ``<head>`` at ``<body>``; any
    element still open ends with its parent. A self-closing tag such as
    ``<x/>`` has no children. End tags that close nothing open are ignored,
    and no element is added that the text does not have (no ``<tbody>``,
    ``<head>`` or ``<body>``). Comments, the doctype and the contents of
    ``<script>`` and ``<style>`` are left out.

    A document with exactly one top-level element (such as ``<html>``) and no
    top-level text has that element as its root; otherwise a virtual root
    labelled ``"#document"`` holds everything at the top level.
    """
    document = _HtmlTreeBuilder().build(html)
    top = list(document)
    if len(top) == 1 and not (text and _text_leaf(document.text) + _text_leaf(top[0].tail)):
        return from_element(top[0], text=text, attributes=attributes)
    return from_element(document, text=text, attributes=attributes)


class _HtmlTreeBuilder(HTMLParser):
    """Builds ElementTree elements under a virtual document root while
    html.parser reads the text, closing elements the text leaves open."""

    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self._builder = ET.TreeBuilder()
        self._builder.start(_DOCUMENT_LABEL, {})
        # Tags of the elements opened and not yet closed, outermost first,
        # and how many of each: a search for a tag that is not open is
        # skipped, so deep nesting costs no walk down the whole stack.
        self._open: list[str] = []
        self._open_count: Counter[str] = Counter()

    def build(self, html: str) -> ET.Element:
        self.feed(html)
        self.close()
        self._close_down_to(0)
        self._builder.end(_DOCUMENT_LABEL)
        return self._builder.close()

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        self._start(tag, attrs, empty=tag in _VOID_ELEMENTS)

    def handle_startendtag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        self._start(tag, attrs, empty=True)

    def handle_endtag(self, tag: str) -> None:
        self._close_innermost(frozenset({tag}), _TABLE_SCOPE if tag in _TABLE_PARTS else _SCOPE)

    def handle_data(self, data: str) -> None:
        if not (self._open and self._open[-1] in _RAW_TEXT_ELEMENTS):
            self._builder.data(data)

    def _start(self, tag: str, attrs: list[tuple[str, str | None]], empty: bool) -> None:
        for rule in _IMPLIED_ENDS:
            if tag in rule.starts:
                self._close_innermost(rule.closes, rule.boundary)
        self._builder.start(tag, _first_values(attrs))
        if empty:
            self._builder.end(tag)
        else:
            self._open.append(tag)
            self._open_count[tag] += 1

    def _close_innermost(self, tags: frozenset[str], boundary: frozenset[str]) -> None:
        if not any(self._open_count[tag] for tag in tags):
            return
        for depth in range(len(self._open) - 1, -1, -1):
            if self._open[depth] in tags:
                self._close_down_to(depth)
                return
            if self._open[depth] in boundary:
                return

    def _close_down_to(self, depth: int) -> None:
        """Closes the open elements from the innermost out to the one at
        ``depth`` (0 the outermost), that one included."""
        while len(self._open) > depth:
            tag = self._open.pop()
            self._open_count[tag] -= 1
            self._builder.end(tag)


def _first_values(attrs: list[tuple[str, str | None]]) -> dict[str, str]:
    # Browsers keep the first of repeated attributes; one without a value
    # (<input disabled>) has the empty string as its value.
    values: dict[str, str] = {}
    for name, value in attrs:
        values.setdefault(name, value or "")
    return values


# --- the prepared tree ---------------------------------------------------------

_INT32 = range(-(2**31), 2**31)


class Tree:
    """An immutable tree, validated and prepared once for any number of
    comparisons.

    ``labels`` holds one ``str`` per node in preorder and ``parents`` each
    node's parent index: -1 (any negative number) for node 0, the root, and
    an earlier node for every other node, so that the numbering is a
    preorder. A tree has exactly one root.

    Trees compare equal, and hash alike, when their structure and labels
    are equal; they pickle, so they can be sent to other processes.

    Raises ValueError, naming the first offending entry, for an empty tree,
    lengths that differ, a second root or a numbering that is not a
    preorder, and TypeError for a label that is not a ``str``.
    """

    __slots__ = ("_labels", "_parents", "_native", "_hash")

    _labels: tuple[str, ...]
    _parents: tuple[int, ...]
    _native: _core.Tree
    _hash: int | None

    def __init__(self, labels: Iterable[str], parents: Iterable[int]) -> None:
        checked_labels = tuple(labels)
        for index, label in enumerate(checked_labels):
            if not isinstance(label, str):
                raise TypeError(f"labels[{index}] is {type(label).__name__}, not str")
        checked_parents = tuple(_parent(index, parent) for index, parent in enumerate(parents))
        object.__setattr__(self, "_labels", checked_labels)
        object.__setattr__(self, "_parents", checked_parents)
        object.__setattr__(self, "_native",
                           _core.Tree(list(checked_labels), list(checked_parents)))
        object.__setattr__(self, "_hash", None)

    @classmethod
    def from_bracket(cls, text: str, *, strip: bool = True) -> Tree:
        """The tree in bracket notation, as :func:`from_bracket` reads it."""
        return cls(*from_bracket(text, strip=strip))

    @classmethod
    def from_nested(cls, tree: Any, *, label: Callable[[Any], str] = lambda node: node[0],
                    children: Callable[[Any], Iterable[Any]] = lambda node: node[1]) -> Tree:
        """The tree of nested Python objects, as :func:`from_nested` reads it;
        every label must be a ``str``."""
        return cls(*from_nested(tree, label=label, children=children))

    @classmethod
    def from_element(cls, element: ET.Element[Any] | ET.ElementTree[Any], *,
                     text: bool = False, attributes: bool = False) -> Tree:
        """The tree of an XML element, as :func:`from_element` reads it."""
        return cls(*from_element(element, text=text, attributes=attributes))

    @classmethod
    def from_html(cls, html: str, *, text: bool = False, attributes: bool = False) -> Tree:
        """The tree of an HTML document, as :func:`from_html` reads it."""
        return cls(*from_html(html, text=text, attributes=attributes))

    @classmethod
    def from_json(cls, value: object) -> Tree:
        """The tree of a parsed JSON value, as :func:`from_json` reads it."""
        return cls(*from_json(value))

    @classmethod
    def from_dotbracket(cls, structure: str, sequence: str | None = None) -> Tree:
        """The tree of an RNA secondary structure, as :func:`from_dotbracket`
        reads it."""
        return cls(*from_dotbracket(structure, sequence))

    @property
    def labels(self) -> tuple[str, ...]:
        return self._labels

    @property
    def parents(self) -> tuple[int, ...]:
        return self._parents

    @property
    def native(self) -> _core.Tree:
        """The prepared form that the engine compares."""
        return self._native

    def to_bracket(self) -> str:
        return to_bracket(self._labels, self._parents)

    def __len__(self) -> int:
        return len(self._labels)

    def __str__(self) -> str:
        return self.to_bracket()

    def __repr__(self) -> str:
        if len(self) <= 20:
            return f"Tree.from_bracket({self.to_bracket()!r})"
        return f"<Tree of {len(self)} nodes, root {self._labels[0]!r}>"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Tree):
            return NotImplemented
        return self._parents == other._parents and self._labels == other._labels

    def __hash__(self) -> int:
        if self._hash is None:
            object.__setattr__(self, "_hash", hash((self._labels, self._parents)))
        assert self._hash is not None
        return self._hash

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("a Tree is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("a Tree is immutable")

    def __reduce__(self) -> tuple[type[Tree], tuple[tuple[str, ...], tuple[int, ...]]]:
        return Tree, (self._labels, self._parents)


#: What the library's functions take as a tree.
TreeLike = Union[Tree, str, tuple[Sequence[str], Sequence[int]]]


def as_tree(value: TreeLike) -> Tree:
    """``value`` as a Tree: a Tree as is, a ``str`` in bracket notation, or a
    ``(labels, parents)`` pair."""
    if isinstance(value, Tree):
        return value
    if isinstance(value, str):
        return Tree.from_bracket(value)
    if isinstance(value, (tuple, list)) and len(value) == 2:
        return Tree(value[0], value[1])
    raise TypeError(f"a tree is a quorb.Tree, a bracket-notation str or a "
                    f"(labels, parents) pair, not {type(value).__name__}")


def as_trees(values: Iterable[TreeLike]) -> list[Tree]:
    """Each of ``values`` as a Tree; a single tree is refused rather than
    read as a sequence of characters or entries."""
    if isinstance(values, (str, Tree)):
        raise TypeError(f"trees come as a sequence of trees, not one {type(values).__name__}")
    return [as_tree(value) for value in values]


def _parent(index: int, parent: object) -> int:
    try:
        value = operator.index(parent)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"parents[{index}] is {type(parent).__name__}, not int") from None
    if value not in _INT32:
        raise ValueError(f"parents[{index}] = {value} is outside the 32-bit range")
    return value
