"""Trees as users hold them, read into the preorder arrays the engine takes:
one label per node in preorder and each node's parent index, -1 for the root.

Readers: bracket notation (and back), nested Python objects, XML elements
(ElementTree's and lxml's), HTML text, parsed JSON values, RNA secondary
structures in dot-bracket notation and Python syntax trees. Every reader
keeps its own stack, so depth is not bounded by the recursion limit, and
takes time linear in its input. A ``Tree`` may carry each node's span in its
source and the object it was read from. The bracket scanner, the HTML tree
builder and the pieces of the Python reader live in private modules of their
own (``_bracket``, ``_html``, ``_python_reader``); this one holds the
``Tree`` type, the public readers and the conversion of call arguments into
trees.

The readers of parse trees, phylogenies and code build a ``Tree`` with its
spans directly: Penn-treebank text (``_penn``, which also holds the NLTK
walk), Newick text (``_newick``) and tree-sitter trees (``_tree_sitter``).
"""

from __future__ import annotations

import ast
import importlib
import io
import json
import operator
import pickle
import reprlib
import xml.etree.ElementTree as ET
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any, TypeGuard, TypeVar, Union, overload

from quorb import _bracket, _core, _html, _newick, _penn, _python_reader, _tree_sitter
from quorb._limits import INT32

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

#: A node's ``(start, end)`` offsets into its source, end exclusive.
Span = tuple[int, int]

Node = TypeVar("Node")
Label = TypeVar("Label")


# --- nested objects ----------------------------------------------------------

def _pair_label(node: Any) -> Any:
    return _pair(node)[0]


def _pair_children(node: Any) -> Iterable[Any]:
    children: Iterable[Any] = _pair(node)[1]
    return children


def _pair(node: object) -> Sequence[Any]:
    # A string of two characters indexes like a pair, and would be read as
    # a label and its one child. Tuples and lists, nearly every node, skip
    # the slower check against the abstract Sequence.
    if (isinstance(node, (tuple, list)) or _is_other_sequence(node)) and len(node) == 2:
        return node
    raise TypeError(f"a node of nested data is a (label, children) pair, not "
                    f"{_described(node)}")


def _is_other_sequence(value: object) -> TypeGuard[Sequence[Any]]:
    return isinstance(value, Sequence) and not isinstance(value, (str, bytes, bytearray))


def _described(value: object) -> str:
    """The type and a short repr of ``value``, for messages."""
    return f"{type(value).__name__} {reprlib.repr(value)}"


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
    label: Callable[[Any], Any] = _pair_label,
    children: Callable[[Any], Iterable[Any]] = _pair_children,
) -> tuple[list[Any], list[int]]:
    """Preorder labels and parent indices (-1 for the root) of ``tree``.

    ``label(node)`` gives a node's label and ``children(node)`` its children
    in order; by default a node is a ``(label, children)`` pair such as
    ``("a", [("b", []), ("c", [])])``, and anything else (a string, a
    triple) is a TypeError. The walk keeps its own stack, so depth is not
    bounded by the recursion limit.
    """
    labels, parents, _ = _walk(tree, label, children)
    return labels, parents


def _walk(tree: Any, label: Callable[[Any], Any],
          children: Callable[[Any], Iterable[Any]]) -> tuple[list[Any], list[int], list[Any]]:
    """Preorder labels, parent indices and the nodes themselves: the one
    walk behind every reader of objects."""
    labels = [label(tree)]
    parents = [-1]
    nodes = [tree]
    # Each open node with the iterator over its children not yet visited.
    pending: list[tuple[int, Iterator[Any]]] = [(0, iter(children(tree)))]
    while pending:
        parent, siblings = pending[-1]
        # One child per step, so that its subtree is numbered before its
        # next sibling.
        for child in siblings:
            parents.append(parent)
            labels.append(label(child))
            nodes.append(child)
            pending.append((len(labels) - 1, iter(children(child))))
            break
        else:
            pending.pop()
    return labels, parents, nodes


# --- bracket notation --------------------------------------------------------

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
    and the next brace, or anything after the root; TypeError when ``text``
    is not a ``str``.
    """
    return _bracket.parse(_require_str(text, "from_bracket"), strip)


def to_bracket(labels: Sequence[str], parents: Sequence[int]) -> str:
    """Bracket notation of the tree with these preorder labels and parents,
    escaping braces and backslashes in labels.

    Raises ValueError unless the arrays describe one tree numbered in
    preorder: node 0 the root with a negative parent, and every later node
    a child of the node before it or of one of that node's ancestors.
    """
    return _bracket.print_tree(labels, parents)


def _require_str(text: object, reader: str) -> str:
    if isinstance(text, str):
        return text
    advice = ": decode it first" if isinstance(text, (bytes, bytearray)) else ""
    raise TypeError(f"{reader} reads a str, not {type(text).__name__}{advice}")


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
    and when ``sequence`` is not as long as ``structure``; TypeError when
    either is not a ``str``.
    """
    _require_str(structure, "from_dotbracket")
    if sequence is not None:
        _require_str(sequence, "from_dotbracket")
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


def from_json(value: object, *, sort_keys: bool = False) -> tuple[list[str], list[int]]:
    """Preorder labels and parent indices of a parsed JSON value, as
    ``json.loads`` returns it.

    An object is a node labelled ``"{}"`` with one child per key, in the
    object's order, or ordered by key with ``sort_keys`` (for comparisons
    where the order of an object's members does not count); a key is a node
    labelled with the key itself, whose only child is the tree of its value.
    A list is a node labelled ``"[]"`` with one child per item. A string,
    number, ``True``, ``False`` or ``None`` is a leaf labelled with its JSON
    text (``json.dumps`` without ASCII escapes): ``'"text"'``, ``"1"``,
    ``"1.5"``, ``"true"``, ``"null"``.

    Raises TypeError for anything else, such as a tuple or a key that is
    not a string.
    """
    return from_nested(value, label=_json_label,
                       children=lambda node: _json_children(node, sort_keys))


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


def _json_children(node: object, sort_keys: bool) -> Iterable[object]:
    if isinstance(node, _Member):
        return (node.value,)
    if isinstance(node, dict):
        members = [_member(key, value) for key, value in node.items()]
        if sort_keys:
            members.sort(key=_member_key)
        return members
    if isinstance(node, list):
        return node
    return ()


def _member_key(member: _Member) -> str:
    return member.key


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
    instructions are left out (their tails are not).

    Raises TypeError for anything but an element or an ElementTree, such as
    XML text, which ``xml.etree.ElementTree.fromstring`` parses into one,
    and for a comment or processing instruction given as the element.
    """
    labels, parents, _ = _xml_walk(_root_element(element), text, attributes)
    return labels, parents


def _xml_walk(root: Any, text: bool, attributes: bool) -> tuple[list[str], list[int], list[Any]]:
    """Labels, parents and nodes of an element, ElementTree's or lxml's,
    which read alike; a text or attribute leaf has None for its node."""
    labels, parents, nodes = _walk(root, _xml_label,
                                   lambda node: _xml_children(node, text, attributes))
    return labels, parents, [None if isinstance(node, str) else node for node in nodes]


def _root_element(element: ET.Element[Any] | ET.ElementTree[Any]) -> ET.Element[Any]:
    if not isinstance(element, ET.ElementTree):
        if not ET.iselement(element):
            raise TypeError(
                f"from_element reads an ElementTree element or ElementTree, not "
                f"{type(element).__name__}: parse XML text with "
                f"xml.etree.ElementTree.fromstring(text), and HTML text with from_html")
        return _element_itself(element, "from_element")
    root: ET.Element[Any] | None = element.getroot()
    if root is None:
        raise ValueError("the ElementTree has no root element")
    return _element_itself(root, "from_element")


def _lxml_root(element: Any) -> Any:
    """The root element of an lxml element or element tree; lxml is
    imported here, where it is needed, and only here."""
    try:
        etree = importlib.import_module("lxml.etree")
    except ImportError as error:
        raise ImportError("Tree.from_lxml needs lxml: pip install lxml") from error
    if isinstance(element, etree._ElementTree):
        root = element.getroot()
        if root is None:
            raise ValueError("the element tree has no root element")
        return _element_itself(root, "Tree.from_lxml")
    if not isinstance(element, etree._Element):
        raise TypeError(f"Tree.from_lxml reads an lxml element or element tree, not "
                        f"{type(element).__name__}: parse XML text with "
                        f"lxml.etree.fromstring(text)")
    return _element_itself(element, "Tree.from_lxml")


# What a tree leaves out wherever it stands, by the function that makes it,
# which ElementTree and lxml give as its tag.
_LEFT_OUT_KINDS = {"Comment": "a comment", "ProcessingInstruction": "a processing instruction",
                   "Entity": "an entity"}


def _left_out(node: Any) -> bool:
    """Whether ``node`` is a comment, a processing instruction or (in lxml)
    an entity: the one kind of node whose tag is not a name but the
    function that makes it."""
    return callable(node.tag)


def _element_itself(root: Any, reader: str) -> Any:
    """``root``, which must be an element: a comment, processing instruction
    or entity, left out of every tree, leaves nothing to read."""
    if _left_out(root):
        kind = _LEFT_OUT_KINDS.get(getattr(root.tag, "__name__", ""), "markup")
        raise TypeError(f"{reader} reads an element, not {kind}: comments, processing "
                        "instructions and entities are left out of its trees")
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
        if not _left_out(child):
            children.append(child)
        if text:
            children += _text_leaf(child.tail)
    return children


def _text_leaf(text: str | None) -> list[str]:
    stripped = text.strip() if text else ""
    return [stripped] if stripped else []


# --- HTML --------------------------------------------------------------------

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
    ``<script>`` and ``<style>`` are left out, and so is the rest of a text
    that ends inside a tag, comment or declaration (``<p>a<b``).

    A document with exactly one top-level element (such as ``<html>``) and no
    top-level text has that element as its root; otherwise a virtual root
    labelled ``"#document"`` holds everything at the top level.

    The elements are read in time linear in the length of ``html``. Raises
    ValueError for text that html.parser cannot read (such as an
    unfinished ``<![``), TypeError when ``html`` is not a ``str``.
    """
    document = _html.build_document(_require_str(html, "from_html"))
    top = list(document)
    if len(top) == 1 and not (text and _text_leaf(document.text) + _text_leaf(top[0].tail)):
        return from_element(top[0], text=text, attributes=attributes)
    return from_element(document, text=text, attributes=attributes)


# --- the prepared tree ---------------------------------------------------------

class Tree:
    """An immutable tree, validated and prepared once for any number of
    comparisons.

    ``labels`` holds one ``str`` per node in preorder (a sequence of them,
    never one ``str``) and ``parents`` each node's parent index: -1 (any
    negative number, kept as -1) for node 0, the root, and an earlier node
    for every other node, so that the numbering is a preorder. A tree has
    exactly one root.

    A tree may carry, per node, where it came from: ``spans``, one
    ``(start, end)`` pair of offsets into the source (``0 <= start <=
    end``, end exclusive) or None per node, and ``nodes``, one object per
    node (such as the parser's node). Both are None when not given, and
    neither takes part in comparisons, equality, hashing or the repr.

    Trees compare equal, and hash alike, when their structure and labels
    are equal; they pickle, so they can be sent to other processes, with
    their spans and with those of their nodes that pickle (the others
    become None).

    Raises ValueError, naming the first offending entry, for an empty tree,
    lengths that differ, a second root, a numbering that is not a preorder,
    a label that cannot be encoded as UTF-8 (a lone surrogate), spans or
    nodes not one per node, or a span out of order, and TypeError for
    labels given as one ``str``, a label that is not a ``str`` or a span
    that is not a pair of ints.
    """

    __slots__ = ("_labels", "_parents", "_native", "_hash", "_spans", "_nodes")

    _labels: tuple[str, ...]
    _parents: tuple[int, ...]
    _native: _core.Tree
    _hash: int | None
    _spans: tuple[Span | None, ...] | None
    _nodes: tuple[Any, ...] | None

    def __init__(self, labels: Iterable[str], parents: Iterable[int], *,
                 spans: Iterable[Span | None] | None = None,
                 nodes: Iterable[Any] | None = None) -> None:
        if isinstance(labels, (str, bytes)):
            raise TypeError(f"labels are a sequence of str, one per node, not one "
                            f"{type(labels).__name__}")
        checked_labels = tuple(labels)
        for index, label in enumerate(checked_labels):
            if not isinstance(label, str):
                raise TypeError(f"labels[{index}] is {type(label).__name__}, not str")
        checked_parents = tuple(_parent(index, parent) for index, parent in enumerate(parents))
        object.__setattr__(self, "_labels", checked_labels)
        object.__setattr__(self, "_parents", checked_parents)
        object.__setattr__(self, "_native", _native_tree(checked_labels, checked_parents))
        object.__setattr__(self, "_hash", None)
        object.__setattr__(self, "_spans", _checked_spans(spans, len(checked_labels)))
        object.__setattr__(self, "_nodes", _checked_nodes(nodes, len(checked_labels)))

    @classmethod
    def from_bracket(cls, text: str, *, strip: bool = True) -> Tree:
        """The tree in bracket notation, as :func:`from_bracket` reads it."""
        return cls(*from_bracket(text, strip=strip))

    @classmethod
    def from_nested(cls, tree: Any, *, label: Callable[[Any], str] = _pair_label,
                    children: Callable[[Any], Iterable[Any]] = _pair_children) -> Tree:
        """The tree of nested Python objects, as :func:`from_nested` reads it
        (by default ``(label, children)`` pairs); every label must be a
        ``str``. Its nodes are the objects themselves."""
        labels, parents, nodes = _walk(tree, label, children)
        return cls(labels, parents, nodes=nodes)

    @classmethod
    def from_element(cls, element: ET.Element[Any] | ET.ElementTree[Any], *,
                     text: bool = False, attributes: bool = False) -> Tree:
        """The tree of an XML element, as :func:`from_element` reads it, with
        the elements as its nodes (None for text and attribute leaves)."""
        labels, parents, nodes = _xml_walk(_root_element(element), text, attributes)
        return cls(labels, parents, nodes=nodes)

    @classmethod
    def from_python(cls, source_or_ast: str | ast.AST, /, *, values: bool = True) -> Tree:
        """The syntax tree of Python source, or of an ``ast`` tree: one node
        per node of ``ast.parse(source)`` but the expression contexts
        (``Load``, ``Store``, ``Del``), children in ``ast.iter_child_nodes``
        order, the ``ast`` nodes as its nodes.

        A node's label is its class name; with ``values``, a node that
        carries a value adds ``":"`` and the value (``Name:x``,
        ``Constant:'text'`` by ``repr``, ``FunctionDef:main``; the list is in
        docs/trees.md). Read from source, the tree's spans are each node's
        character offsets into ``source`` (None for nodes without
        positions, such as ``arguments`` and operators); read from an
        ``ast`` tree it has none, for there is no text to count in.

        Raises ValueError, with the line and column (both from 1), for a
        syntax error; TypeError when given neither a ``str`` nor an ``ast``
        node. Only ``ast.parse`` itself bounds the depth, at a few thousand
        levels: an ``ast`` tree built by hand reads at any depth.
        """
        if isinstance(source_or_ast, ast.AST):
            source, root = None, source_or_ast
        else:
            source = _require_str(source_or_ast, "Tree.from_python")
            root = _python_reader.parse(source)
        labels, parents, nodes = _walk(root, lambda node: _python_reader.label(node, values),
                                       _python_reader.children)
        spans = None if source is None else _python_reader.spans(source, nodes)
        return cls(labels, parents, spans=spans, nodes=nodes)

    @classmethod
    def from_lxml(cls, element: Any, /, *, text: bool = False,
                  attributes: bool = False) -> Tree:
        """The tree of an lxml element or element tree: the same tree as
        :func:`from_element` reads from the same document with the same
        options (comments, processing instructions and entities left out,
        their tails kept), with the lxml elements as its nodes (None for
        text and attribute leaves).

        Raises ImportError when lxml is not installed, TypeError for
        anything but an lxml element or element tree, and for a comment,
        processing instruction or entity given as the element.
        """
        labels, parents, nodes = _xml_walk(_lxml_root(element), text, attributes)
        return cls(labels, parents, nodes=nodes)

    @classmethod
    def from_html(cls, html: str, *, text: bool = False, attributes: bool = False) -> Tree:
        """The tree of an HTML document, as :func:`from_html` reads it."""
        return cls(*from_html(html, text=text, attributes=attributes))

    @classmethod
    def from_json(cls, value: object, *, sort_keys: bool = False) -> Tree:
        """The tree of a parsed JSON value, as :func:`from_json` reads it."""
        return cls(*from_json(value, sort_keys=sort_keys))

    @classmethod
    def from_dotbracket(cls, structure: str, sequence: str | None = None) -> Tree:
        """The tree of an RNA secondary structure, as :func:`from_dotbracket`
        reads it."""
        return cls(*from_dotbracket(structure, sequence))

    # --- parse trees, phylogenies and code: readers with spans and nodes ---

    @classmethod
    def from_penn(cls, text: str) -> Tree:
        """The tree of one parse in Penn-treebank brackets, such as
        ``(S (NP (DT the) (NN cat)) (VP (VBD sat)))``.

        A bracket is a node labelled with the word after its ``(``, whose
        children are the brackets and words inside it; a word is a leaf, so
        a part of speech has its word as its only child. A bracket with no
        label, as the outer ``( (S ...))`` of treebank files, is a node
        labelled ``""``. A word is everything between brackets and white
        space (treebanks write brackets in words as ``-LRB-``, ``-RRB-``).
        Spans are character offsets: a bracket's from its ``(`` to past its
        ``)``, a word's its own.

        Raises ValueError, naming the line and column (both from 1), for an
        empty text, unbalanced brackets, a word outside every bracket or
        anything after the root (one tree per call); TypeError when
        ``text`` is not a ``str``.
        """
        labels, parents, spans = _penn.parse(_require_str(text, "from_penn"))
        return cls(labels, parents, spans=spans)

    @classmethod
    def from_nltk(cls, tree: Any) -> Tree:
        """The tree of an ``nltk.Tree``: each subtree a node labelled with
        its ``label()``, each leaf a node labelled with its value, which
        must be a ``str``. ``nodes`` holds the subtrees and leaf values.

        Raises ImportError when NLTK is not installed, TypeError for
        anything but an ``nltk.Tree`` and for a label that is not a
        ``str``.
        """
        labels, parents, nodes = _walk(tree, *_penn.nltk_walk(tree))
        return cls(labels, parents, nodes=nodes)

    @classmethod
    def from_newick(cls, text: str) -> Tree:
        """The tree in Newick text, such as ``((a:1,b:2)ab,'c d');``.

        A clade ``( ... )`` is a node whose children are its comma-separated
        members, a leaf a name; each node is labelled with its name, ``""``
        when it has none. A quoted name (``'...'``, a quote in it doubled)
        may hold any character; an unquoted one is kept as written,
        underscores included. Branch lengths (``:`` and a number) and
        comments in square brackets are dropped; the tree ends with ``;``.
        Spans are the character offsets of the names as written (quotes
        included), ``None`` for a node without a name.

        Raises ValueError, naming the line and column (both from 1), for an
        empty text, unbalanced parentheses, a missing ``;``, a branch length
        that is not a number, an unclosed quote or comment, or anything
        after the ``;``; TypeError when ``text`` is not a ``str``.
        """
        labels, parents, spans = _newick.parse(_require_str(text, "from_newick"))
        return cls(labels, parents, spans=spans)

    @classmethod
    def from_tree_sitter(cls, tree_or_node: Any, source: bytes | None = None, /, *,
                         named_only: bool = True) -> Tree:
        """The tree of a tree-sitter syntax tree or node: one node per named
        node (every node, punctuation and keywords too, when ``named_only``
        is false), in the order of the source, labelled with its ``type``.
        Given the ``source`` bytes the tree was parsed from, a named node
        that is a leaf here is labelled with its type, ``":"`` and its text
        (``identifier:x``), so that renaming counts. Spans are the nodes'
        byte offsets ``(start_byte, end_byte)`` and ``nodes`` holds the
        tree-sitter nodes. Syntax errors are kept as tree-sitter gives
        them, as ``ERROR`` nodes.

        Raises ImportError when tree-sitter is not installed
        (``pip install 'quorb[code]'``), TypeError for anything but a
        tree-sitter tree or node, or a ``source`` that is not bytes.
        """
        labels, parents, spans, nodes = _tree_sitter.read(tree_or_node, source, named_only)
        return cls(labels, parents, spans=spans, nodes=nodes)

    @classmethod
    def from_code(cls, source: str | bytes, language: str, *,
                  named_only: bool = True) -> Tree:
        """The tree of ``source`` (text, or bytes in UTF-8) parsed by the
        tree-sitter grammar of ``language``, as :meth:`from_tree_sitter`
        reads it with the source: spans are byte offsets into the UTF-8
        bytes. The grammar is the package ``tree_sitter_<language>``
        (``tree-sitter-python`` for ``"python"``, which ``quorb[code]``
        installs; a ``-`` in the name reads as ``_``).

        Raises ImportError naming the package to install when the grammar
        or tree-sitter is missing.
        """
        tree, encoded = _tree_sitter.parse(source, language)
        return cls.from_tree_sitter(tree, encoded, named_only=named_only)

    @property
    def labels(self) -> tuple[str, ...]:
        return self._labels

    @property
    def parents(self) -> tuple[int, ...]:
        return self._parents

    @property
    def spans(self) -> tuple[Span | None, ...] | None:
        """Each node's ``(start, end)`` offsets into the source it was read
        from, or None for a node without one; None for a tree without
        spans."""
        return self._spans

    @property
    def nodes(self) -> tuple[Any, ...] | None:
        """The object each node was read from, or None for a node without
        one; None for a tree without them."""
        return self._nodes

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
        """An expression that rebuilds a tree of up to 20 nodes, a summary of
        a larger one."""
        if len(self) > 20:
            return f"<Tree of {len(self)} nodes, root {self._labels[0]!r}>"
        # Reading strips the white space at a label's ends unless told not to.
        exact = any(label != label.strip() for label in self._labels)
        return f"Tree.from_bracket({self.to_bracket()!r}{', strip=False' if exact else ''})"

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

    def __reduce__(self) -> tuple[Callable[..., Tree], tuple[Any, ...]]:
        if self._spans is None and self._nodes is None:
            return Tree, (self._labels, self._parents)
        nodes = None if self._nodes is None else _picklable_reversed(self._nodes)
        return _unpickled, (self._labels, self._parents, self._spans, nodes)

    # A tree is immutable, so a copy is the tree itself; going through
    # pickling instead would drop the nodes that do not pickle.
    def __copy__(self) -> Tree:
        return self

    def __deepcopy__(self, memo: dict[int, Any]) -> Tree:
        return self


def _unpickled(labels: tuple[str, ...], parents: tuple[int, ...],
               spans: tuple[Span | None, ...] | None,
               reversed_nodes: tuple[Any, ...] | None) -> Tree:
    nodes = None if reversed_nodes is None else reversed_nodes[::-1]
    return Tree(labels, parents, spans=spans, nodes=nodes)


def _picklable_reversed(nodes: tuple[Any, ...]) -> tuple[Any, ...]:
    """The nodes from the last to the first, each of them None where it
    does not pickle.

    Last first, because a node read from a tree of objects usually refers to
    its children, which come after it in preorder: pickled first, they are
    remembered by the pickler, and a deep tree of nodes pickles without deep
    recursion. All of them are tried at once, and only when that fails one by
    one, with one pickler that remembers what it has written until a node
    fails (what it remembers of a failed node may be partial).
    """
    reversed_nodes = nodes[::-1]
    if _pickles(reversed_nodes):
        return reversed_nodes
    kept: list[Any] = []
    pickler = _scratch_pickler()
    for node in reversed_nodes:
        try:
            pickler.dump(node)
        except Exception:
            pickler = _scratch_pickler()
            node = None
        kept.append(node)
    return tuple(kept)


def _pickles(value: object) -> bool:
    try:
        _scratch_pickler().dump(value)
    except Exception:
        return False
    return True


def _scratch_pickler() -> pickle.Pickler:
    """A pickler whose output is thrown away, to learn what pickles."""
    return pickle.Pickler(_Discard())


class _Discard(io.RawIOBase):
    def writable(self) -> bool:
        return True

    def write(self, data: Any) -> int:
        return len(data)


def _checked_spans(spans: Iterable[Span | None] | None,
                   size: int) -> tuple[Span | None, ...] | None:
    if spans is None:
        return None
    checked = tuple(None if span is None else _span(index, span)
                    for index, span in enumerate(spans))
    _check_one_per_node("spans", len(checked), size)
    return checked


def _span(index: int, span: Any) -> Span:
    try:
        first, second = span
        start, end = operator.index(first), operator.index(second)
    except (TypeError, ValueError):
        raise TypeError(f"spans[{index}] is {_described(span)}, not a (start, end) "
                        f"pair of ints or None") from None
    if not 0 <= start <= end:
        raise ValueError(f"spans[{index}] = ({start}, {end}) is not 0 <= start <= end")
    return start, end


def _checked_nodes(nodes: Iterable[Any] | None, size: int) -> tuple[Any, ...] | None:
    if nodes is None:
        return None
    checked = tuple(nodes)
    _check_one_per_node("nodes", len(checked), size)
    return checked


def _check_one_per_node(name: str, count: int, size: int) -> None:
    if count != size:
        raise ValueError(f"{name} has {count} entries for a tree of {size} nodes")


#: What the library's functions take as a tree.
TreeLike = Union[Tree, str, tuple[Sequence[str], Sequence[int]]]


def as_tree(value: TreeLike) -> Tree:
    """``value`` as a Tree: a Tree as is, a ``str`` in bracket notation, or a
    ``(labels, parents)`` pair.

    Raises TypeError for anything else, saying to use
    :meth:`Tree.from_nested` for a ``(label, children)`` pair.
    """
    if isinstance(value, Tree):
        return value
    if isinstance(value, str):
        return Tree.from_bracket(value)
    if isinstance(value, (tuple, list)) and len(value) == 2:
        labels, parents = value
        if _looks_nested(labels, parents):
            raise TypeError("a (label, children) pair is nested data: read it with "
                            "quorb.Tree.from_nested; a (labels, parents) pair holds "
                            "a sequence of labels and one of parent indices")
        return Tree(labels, parents)
    raise TypeError(f"a tree is a quorb.Tree, a bracket-notation str or a "
                    f"(labels, parents) pair, not {type(value).__name__}")


def as_trees(values: Iterable[TreeLike], name: str = "trees") -> list[Tree]:
    """Each of ``values`` as a Tree; a single tree is refused rather than
    read as a sequence of characters or entries.

    An error in one of them names it by its index in ``name``, as in
    ``trees[3]: ...``.
    """
    if isinstance(values, (str, Tree)):
        raise TypeError(f"{name} come as a sequence of trees, not one {type(values).__name__}")
    trees = []
    for index, value in enumerate(values):
        try:
            trees.append(as_tree(value))
        except (TypeError, ValueError) as error:
            kind = TypeError if isinstance(error, TypeError) else ValueError
            raise kind(f"{name}[{index}]: {error}") from None
    return trees


def _looks_nested(labels: object, parents: object) -> bool:
    # A label alone where the labels should be, or a child pair where the
    # first parent index should be.
    return isinstance(labels, str) or (
        isinstance(parents, Sequence) and len(parents) > 0
        and isinstance(parents[0], (tuple, list)))


def _native_tree(labels: tuple[str, ...], parents: tuple[int, ...]) -> _core.Tree:
    """The engine's form of a tree already checked for types and ranges."""
    try:
        return _core.Tree(list(labels), list(parents))
    except TypeError:
        # The one conversion left that can fail is a label's to UTF-8, and
        # the binding's message would repeat every label: name the node.
        for index, label in enumerate(labels):
            try:
                label.encode("utf-8")
            except UnicodeEncodeError as error:
                raise ValueError(f"labels[{index}] cannot be encoded as UTF-8: "
                                 f"{error.reason} at position {error.start}") from None
        raise


def _parent(index: int, parent: object) -> int:
    try:
        value = operator.index(parent)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"parents[{index}] is {type(parent).__name__}, not int") from None
    if value < 0 and index == 0:
        return -1
    if value not in INT32:
        raise ValueError(f"parents[{index}] = {value} is outside the 32-bit range")
    return value
