"""TEDS, the similarity of two HTML tables by their tree edit distance, as
table-recognition evaluations report it: one pair, or a corpus of pairs on
every core; and the readers of evaluation sets' files."""

from __future__ import annotations

import importlib
import itertools
import threading
from array import array
from collections.abc import Iterable, Sequence
from concurrent.futures import FIRST_EXCEPTION, Future, ThreadPoolExecutor, wait
from typing import Any, NamedTuple, Union

import numpy as np
import numpy.typing as npt

from quorb import _core
from quorb._table_files import read_annotations, read_predictions
from quorb._workers import resolve_workers
from quorb.matrices import Progress, _reporter

__all__ = ["read_annotations", "read_predictions", "teds", "teds_many"]

#: A table as either function reads it: an HTML document, as text or as
#: bytes (UTF-8 unless the document says otherwise), or None for no table.
TableHtml = Union[str, bytes, None]

_INSTALL = "pip install 'quorb[tables]'"
# How often, at most, the calling thread waits before it reports progress
# and looks for a finished or failed worker again.
_REPORT_SECONDS = 0.2


def teds(a: TableHtml, b: TableHtml, /, *, structure_only: bool = False,
         ignore_nodes: str | Iterable[str] | None = None) -> float:
    """The tree-edit-distance-based similarity of the tables of two HTML
    documents, from 0.0 to 1.0 (equal tables): ``1 - d / max(n1, n2)``,
    where ``d`` is the tree edit distance between the two tables' trees of
    ``n1`` and ``n2`` nodes.

    A table is the element ``body/table`` of the parsed document, its
    comments removed: a document has one when it is written as
    ``<html><body><table>...``. Without one on either side, for an empty
    document and for None, the score is 0.0. The tree's nodes are the
    table's elements down to the cells; a ``td``'s text and inline markup
    are its content, one token per character and per ``<tag>`` and
    ``</tag>``. Deleting and inserting a node costs 1; relabelling costs 1
    between different tags or ``colspan`` or ``rowspan`` values, otherwise,
    between two ``td`` cells of which one has content, the Levenshtein
    distance of their contents divided by the longer one's length, and 0
    elsewhere. ``structure_only`` leaves contents out, so only the shape
    and the spans count.

    ``ignore_nodes``: a tag name, or tag names, of elements replaced by
    their content before the tree is read (``lxml.etree.strip_tags``).

    Needs lxml and RapidFuzz (``pip install 'quorb[tables]'``). Raises
    ValueError for a ``colspan`` or ``rowspan`` that is not an integer,
    TypeError for a document that is not text, bytes or None.
    """
    return _score(a, b, _Options.of(structure_only, ignore_nodes))


def teds_many(predictions: Iterable[TableHtml], references: Iterable[TableHtml], /, *,
              structure_only: bool = False, ignore_nodes: str | Iterable[str] | None = None,
              workers: int = 1, progress: Progress = False) -> npt.NDArray[np.float64]:
    """The ``float64`` array of ``teds(predictions[i], references[i])`` for
    every pair, with the keyword arguments of :func:`teds`.

    ``workers`` threads share the pairs (1 by default; ``-1``: every CPU
    this process may run on; as :func:`quorb.distance` takes it, and never
    more threads than pairs); the interpreter lock is released while a thread parses a
    document, compares contents and computes a distance, so the threads
    run at once. ``progress`` is as for :func:`quorb.pairwise`, counting
    pairs: ``True`` for a progress bar, or a callable ``progress(done,
    total)`` called from the calling thread at least once a second and
    once at the end with ``(total, total)``.

    Ctrl-C raises KeyboardInterrupt, the pairs being computed finished and
    no other started. Raises ValueError when the two sequences differ in
    length, and what :func:`teds` raises, naming the pair.
    """
    predicted, expected = list(predictions), list(references)
    if len(predicted) != len(expected):
        raise ValueError(f"there are {len(predicted)} predictions and {len(expected)} "
                         "references: teds_many compares them in pairs")
    threads = resolve_workers(workers)
    options = _Options.of(structure_only, ignore_nodes)
    with _reporter(progress) as report:
        return _PairPool(list(zip(predicted, expected)), options, threads).run(report)


class _Options(NamedTuple):
    """What every pair of a call is read with."""

    structure_only: bool
    ignored_tags: tuple[str, ...]

    @classmethod
    def of(cls, structure_only: bool, ignore_nodes: str | Iterable[str] | None) -> _Options:
        if ignore_nodes is None:
            tags: tuple[str, ...] = ()
        elif isinstance(ignore_nodes, str):
            tags = (ignore_nodes,)
        else:
            tags = tuple(ignore_nodes)
        for tag in tags:
            if not isinstance(tag, str):
                raise TypeError(f"ignore_nodes holds {tag!r}: it is a tag name or tag names (str)")
        return cls(bool(structure_only), tags)


def _score(a: TableHtml, b: TableHtml, options: _Options) -> float:
    """The TEDS of one pair of documents."""
    _check_document(a)
    _check_document(b)
    if not a or not b:
        return 0.0
    table1, table2 = _table(a, options), _table(b, options)
    if table1 is None or table2 is None:
        return 0.0
    cells = _Cells(options.structure_only)
    tree1, tree2 = cells.tree(table1), cells.tree(table2)
    distance = _core.distance(tree1.native, tree2.native, 1,
                              (tree1.ids, tree2.ids, cells.costs(tree1, tree2)))
    return 1.0 - distance / max(len(tree1.ids), len(tree2.ids))


def _check_document(document: TableHtml) -> None:
    if document is not None and not isinstance(document, (str, bytes)):
        raise TypeError(f"a table is an HTML document as str or bytes, or None, not "
                        f"{type(document).__name__}")


_parsers = threading.local()


def _table(document: str | bytes, options: _Options) -> Any:
    """The document's ``body/table`` element, its comments removed and the
    ignored tags stripped; None when there is none. lxml parses with the
    interpreter lock released, each thread with a parser of its own, as
    lxml's parsers are not to be shared between threads."""
    lxml_html, etree = _lxml()
    parser = getattr(_parsers, "parser", None)
    if parser is None:
        parser = _parsers.parser = _parser(lxml_html, etree)
    try:
        root = lxml_html.fromstring(document, parser=parser)
    except etree.ParserError:  # nothing but blanks or comments
        return None
    tables = root.xpath("body/table")
    if not tables:
        return None
    if options.ignored_tags:
        etree.strip_tags(tables[0], *options.ignored_tags)
    return tables[0]


def _parser(lxml_html: Any, etree: Any) -> Any:
    """lxml.html's parser as the published evaluation configures it, with
    lxml.html's element classes chosen in C: lxml.html's own lookup is a
    Python call for every element read, and its special classes of form
    elements add nothing that reading a table uses."""
    parser = lxml_html.HTMLParser(remove_comments=True, encoding="utf-8")
    parser.set_element_class_lookup(etree.ElementDefaultClassLookup(
        element=lxml_html.HtmlElement, comment=lxml_html.HtmlComment,
        pi=lxml_html.HtmlProcessingInstruction, entity=lxml_html.HtmlEntity))
    return parser


def _lxml() -> tuple[Any, Any]:
    try:
        return importlib.import_module("lxml.html"), importlib.import_module("lxml.etree")
    except ImportError as error:
        raise ImportError(f"TEDS needs lxml to read HTML: {_INSTALL}") from error


class _Tree(NamedTuple):
    """A table's tree for the engine, with its nodes' ids: one per distinct
    tag, and one per distinct cell (spans and content)."""

    native: _core.Tree
    ids: list[int]


#: A cell's content: the text of a cell without child elements, else its
#: tokens (characters and ``<tag>``, ``</tag>``). The two never meet as
#: equal, since a cell with children has a tag token; RapidFuzz reads a
#: string's characters as it reads one-character tokens.
Content = Union[str, tuple[str, ...]]


class _Cells:
    """The distinct tags and cells of one pair of tables, each given one id
    for both trees, and the relabel costs between them."""

    def __init__(self, structure_only: bool) -> None:
        self._structure_only = structure_only
        # A tag's id, or a cell's by its spans and content.
        self._ids: dict[object, int] = {}
        # The number of each distinct pair of spans.
        self._spans: dict[tuple[int, int], int] = {}
        # The spans' number and the content of each id of a td with content.
        self._filled: dict[int, tuple[int, Content]] = {}

    def tree(self, table: Any) -> _Tree:
        """The table's elements in preorder, a td's descendants left out."""
        parents: list[int] = []
        ids: list[int] = []
        tag_ids = self._ids
        pending = [(table, -1)]
        while pending:
            node, parent = pending.pop()
            index = len(parents)
            parents.append(parent)
            tag = node.tag
            if tag == "td":
                ids.append(self._cell_id(node))
            else:
                ids.append(tag_ids.setdefault(tag, len(tag_ids)))
                pending.extend(zip(reversed(node), itertools.repeat(index)))
        # The engine reads the ids; the labels are never compared.
        return _Tree(_core.Tree([""] * len(parents), parents), ids)

    def _cell_id(self, cell: Any) -> int:
        content = "" if self._structure_only else _content(cell)
        spans = _spans(cell)
        key = (spans, content)
        found = self._ids.get(key)
        if found is None:
            found = self._ids[key] = len(self._ids)
            if content:
                self._filled[found] = (self._spans.setdefault(spans, len(self._spans)), content)
        return found

    def costs(self, tree1: _Tree, tree2: _Tree) -> tuple[Any, ...]:
        """The costs over the ids: 1 per delete and insert, 1 per relabel of
        different ids except between two cells of the same spans with
        content, which cost the normalised Levenshtein distance of their
        contents. Integer costs, the engine's faster kind, while no pair of
        contents meets."""
        entries = self._content_entries(tree1.ids, tree2.ids)
        if not entries:
            return len(self._ids), [], [], 1, array("i")
        return len(self._ids), [], [], 1.0, entries

    def _content_entries(self, ids1: list[int], ids2: list[int]) -> array[float]:
        """The relabel costs below 1 between two different ids of cells with
        content, as from, to, cost triples."""
        rows = [cell for cell in dict.fromkeys(ids1) if cell in self._filled]
        columns = [cell for cell in dict.fromkeys(ids2) if cell in self._filled]
        entries = array("d")
        if not rows or not columns:
            return entries
        costs = _content_costs([self._filled[cell] for cell in rows],
                               [self._filled[cell] for cell in columns])
        # Only a cell and itself cost 0: its id has no entry.
        r, c = np.nonzero((costs < 1.0) & (costs > 0.0))
        triples = np.empty((len(r), 3))
        triples[:, 0] = np.asarray(rows)[r]
        triples[:, 1] = np.asarray(columns)[c]
        triples[:, 2] = costs[r, c]
        entries.frombytes(triples.tobytes())
        return entries


def _content_costs(rows: Sequence[tuple[int, Content]],
                   columns: Sequence[tuple[int, Content]]) -> npt.NDArray[np.float64]:
    """The relabel cost of every cell of ``rows`` into every cell of
    ``columns``, each given as its spans' number and its content: 1 where
    the spans differ, otherwise the Levenshtein distance of their contents
    over the longer one's length. The distance of each distinct pair of
    contents is computed once, in one call of RapidFuzz that runs with the
    interpreter lock released."""
    process, levenshtein = _rapidfuzz()
    contents1, at1 = _distinct([content for _, content in rows])
    contents2, at2 = _distinct([content for _, content in columns])
    normalised = process.cdist(contents1, contents2, scorer=levenshtein.normalized_distance,
                               dtype=np.float64, workers=1)
    costs: npt.NDArray[np.float64] = normalised[np.ix_(at1, at2)]
    spans1 = np.fromiter((spans for spans, _ in rows), np.intp, len(rows))
    spans2 = np.fromiter((spans for spans, _ in columns), np.intp, len(columns))
    costs[spans1[:, None] != spans2[None, :]] = 1.0
    return costs


def _distinct(contents: list[Content]) -> tuple[list[Content], npt.NDArray[np.intp]]:
    """The distinct contents, and where each of ``contents`` is among them."""
    found: dict[Content, int] = {}
    at = [found.setdefault(content, len(found)) for content in contents]
    return list(found), np.asarray(at, dtype=np.intp)


def _rapidfuzz() -> tuple[Any, Any]:
    try:
        from rapidfuzz import process
        from rapidfuzz.distance import Levenshtein
    except ImportError as error:
        raise ImportError(f"TEDS needs RapidFuzz to compare cell contents: {_INSTALL}") from error
    return process, Levenshtein


def _spans(cell: Any) -> tuple[int, int]:
    """A td's colspan and rowspan, 1 where it has none."""
    colspan, rowspan = cell.get("colspan"), cell.get("rowspan")
    if colspan is None and rowspan is None:
        return 1, 1
    return _span("colspan", colspan), _span("rowspan", rowspan)


def _span(name: str, value: str | None) -> int:
    if value is None:
        return 1
    try:
        return int(value)
    except ValueError:
        raise ValueError(f"a td has {name}={value!r}: spans are integers") from None


def _content(cell: Any) -> Content:
    """A td's tokens: each character of its text, and for each element in
    it ``<tag>``, its text, its elements, ``</tag>`` and its tail."""
    if len(cell) == 0:
        return cell.text or ""
    tokens = list(cell.text or "")
    for child in cell:
        _add_tokens(child, tokens)
    return tuple(tokens)


def _add_tokens(node: Any, tokens: list[str]) -> None:
    # As the published evaluation reads cells: an element named unk has no
    # end token, and a td inside a cell loses its tail.
    tokens.append(f"<{node.tag}>")
    tokens.extend(node.text or "")
    for child in node:
        _add_tokens(child, tokens)
    if node.tag != "unk":
        tokens.append(f"</{node.tag}>")
    if node.tag != "td":
        tokens.extend(node.tail or "")


class _PairPool:
    """Threads that take the pairs one at a time, in order, until none is
    left or the call is given up."""

    def __init__(self, pairs: list[tuple[TableHtml, TableHtml]], options: _Options,
                 threads: int) -> None:
        self._pairs = pairs
        self._options = options
        self._threads = max(1, min(threads, len(pairs)))
        self._scores = np.zeros(len(pairs))
        # One range iterator shared by the threads: each next() hands out a
        # pair under the interpreter lock, so no pair is taken twice.
        self._next = iter(range(len(pairs)))
        self._done = [0] * self._threads
        self._given_up = False

    def run(self, report: Any) -> npt.NDArray[np.float64]:
        total = len(self._pairs)
        with ThreadPoolExecutor(self._threads, thread_name_prefix="quorb-teds") as pool:
            workers = [pool.submit(self._work, worker) for worker in range(self._threads)]
            try:
                self._wait(workers, report)
            finally:
                # Leaving the pool joins the threads, each after its pair.
                self._given_up = True
        if report is not None:
            report(total, total)
        return self._scores

    def _wait(self, workers: list[Future[None]], report: Any) -> None:
        """Reports progress until every worker ends; raises what one raised."""
        while True:
            finished, running = wait(workers, timeout=_REPORT_SECONDS,
                                     return_when=FIRST_EXCEPTION)
            for worker in finished:
                worker.result()
            if not running:
                return
            if report is not None:
                report(sum(self._done), len(self._pairs))

    def _work(self, worker: int) -> None:
        for index in self._next:
            if self._given_up:
                return
            prediction, reference = self._pairs[index]
            try:
                self._scores[index] = _score(prediction, reference, self._options)
            except (TypeError, ValueError) as error:
                kind = TypeError if isinstance(error, TypeError) else ValueError
                raise kind(f"pair {index}: {error}") from error
            self._done[worker] += 1
