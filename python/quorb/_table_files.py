"""The files of table-recognition evaluations: the annotations of the
published datasets, JSON Lines records whose ``html`` holds the structure's
tokens and each cell's tokens, and JSON objects from an image's file name to
its table's HTML, as models' predictions usually are."""

from __future__ import annotations

import json
import operator
import os
import re
from collections.abc import Iterator
from typing import Any, NoReturn, Union

__all__ = ["read_annotations", "read_predictions"]

FilePath = Union[str, "os.PathLike[str]"]

# The document the published evaluation compares: the table inside a body.
_DOCUMENT = "<html><body><table>{}</table></body></html>"
_BYTE_ORDER_MARK = "\ufeff"
# The tag that opens a cell, after which its content goes: the structure's
# <td> token, or its <td token, attribute tokens and > token.
_CELL_OPENING = re.compile(r"(<td(?:\s[^>]*)?>)")
# The text characters that HTML writes as character references.
_ESCAPED = {"&": "&amp;", "<": "&lt;", ">": "&gt;"}


def read_annotations(path: FilePath, *, split: str | None = None) -> dict[str, str]:
    """The reference tables of an evaluation set, as ``{file name: HTML
    document}`` in the file's order.

    The file is either JSON Lines, one record a line as the published
    datasets ship them (``{"filename": ..., "split": ..., "html":
    {"structure": {"tokens": [...]}, "cells": [{"tokens": [...], "bbox":
    [...]}, ...]}}``), or one JSON object from file name to HTML. A
    record's cells' tokens fill, in order, the structure's cells (each
    ``<td>``, or ``<td`` with attribute tokens up to ``>``), one-character
    tokens escaped as text and longer ones, such as ``<b>``, kept as markup;
    the document is ``<html><body><table>`` + that + ``</table></body></html>``,
    what the published evaluation compares. An ``"html"`` given as a string
    is taken as the document itself.

    ``split``: keep only the records whose ``"split"`` is this, such as
    ``"val"``. Raises ValueError naming the line and the field of a
    malformed record, and for a file name given twice.
    """
    return _read(path, split)


def read_predictions(path: FilePath) -> dict[str, str]:
    """A model's tables, as ``{file name: HTML document}``: from a JSON
    object of file name to HTML, or from JSON Lines of ``{"filename": ...,
    "html": ...}`` records, ``"html"`` being a document or the datasets'
    structure and cell tokens (see :func:`read_annotations`). Raises
    ValueError as :func:`read_annotations` does."""
    return _read(path, None)


def _read(path: FilePath, split: str | None) -> dict[str, str]:
    """The tables of a file in either form; JSON Lines are read a line at a
    time, so that the whole of a large dataset's file is never held."""
    name = os.fspath(path)
    with open(path, "rb") as file:
        lines = _text_lines(name, file)
        first = next(lines, None)
        if first is None:
            return {}
        number, line = first
        record = _as_record(line)
        if record is None:
            file.seek(0)
            return _read_object(name, _whole_text(name, file.read()), split)
        tables: dict[str, str] = {}
        first_lines: dict[str, int] = {}
        _add_record(name, number, record, split, tables, first_lines)
        for number, line in lines:
            _add_record(name, number, _json_line(name, number, line), split, tables,
                        first_lines)
        return tables


def _text_lines(name: str, file: Any) -> Iterator[tuple[int, str]]:
    """(line number, text) of each line that is not blank, from 1, without
    the byte-order mark some editors write at the start."""
    for number, data in enumerate(file, 1):
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(f"{name}, line {number}: not UTF-8 text (byte {error.start} "
                             "of the line)") from None
        if number == 1:
            text = text.removeprefix(_BYTE_ORDER_MARK)
        if text.strip():
            yield number, text


def _whole_text(name: str, data: bytes) -> str:
    try:
        return data.decode("utf-8").removeprefix(_BYTE_ORDER_MARK)
    except UnicodeDecodeError as error:
        raise ValueError(f"{name}: not UTF-8 text (byte {error.start})") from None


def _as_record(line: str) -> dict[str, Any] | None:
    """The first line as a JSON Lines record, or None when it is not one, as
    the first line of a JSON object laid out over lines is not, nor a
    one-line object of file names to HTML (it has no ``"html"``)."""
    try:
        value = json.loads(line)
    except ValueError:
        return None
    return value if isinstance(value, dict) and "html" in value else None


def _json_line(name: str, number: int, line: str) -> Any:
    try:
        return json.loads(line)
    except ValueError as error:
        raise ValueError(f"{name}, line {number}: not JSON: {error}") from None


def _add_record(name: str, number: int, record: Any, split: str | None,
                tables: dict[str, str], first_lines: dict[str, int]) -> None:
    """Adds one JSON Lines record's table, unless ``split`` leaves it out."""
    where = f"{name}, line {number}"
    if not isinstance(record, dict):
        raise ValueError(f"{where}: a record is a JSON object, not {_json_kind(record)}")
    if split is not None:
        if "split" not in record:
            raise ValueError(f'{where}: no "split" to choose the record by')
        if record["split"] != split:
            return
    filename = _field(where, record, "filename", str)
    if filename in first_lines:
        raise ValueError(f'{where}: "filename" {filename!r} is on line '
                         f"{first_lines[filename]} already")
    first_lines[filename] = number
    tables[filename] = _document(where, _field(where, record, "html", (str, dict)))


def _read_object(name: str, text: str, split: str | None) -> dict[str, str]:
    """The tables of a JSON object from file name to HTML."""
    try:
        value = json.loads(text)
    except ValueError as error:
        raise ValueError(f"{name}: neither JSON Lines of records with \"html\" nor a "
                         f"JSON object: {error}") from None
    if not isinstance(value, dict):
        raise ValueError(f"{name}: a JSON object from file name to HTML was expected, "
                         f"not {_json_kind(value)}")
    if split is not None:
        raise ValueError(f"{name}: split= chooses JSON Lines records by their \"split\"; "
                         "this file is a JSON object from file name to HTML")
    return {filename: _document(f"{name}, {filename!r}", document)
            for filename, document in value.items()}


def _document(where: str, value: Any) -> str:
    """A table's HTML document: the text given, or the one assembled from
    the structure and cell tokens."""
    if isinstance(value, str):
        return value
    if not isinstance(value, dict):
        raise ValueError(f"{where}: a table is HTML text or an object of \"structure\" "
                         f"and \"cells\", not {_json_kind(value)}")
    structure = _field(where, value, "structure", dict, "html")
    tokens = _field(where, structure, "tokens", list, "html.structure")
    joined = _joined(where, tokens, "html.structure.tokens")
    cells = _field(where, value, "cells", list, "html")
    return _DOCUMENT.format(_filled(where, joined, _contents(where, cells)))


def _filled(where: str, structure: str, contents: list[str]) -> str:
    """The structure with each cell's content after the tag that opens the
    cell: ``<td>``, or ``<td`` with its attributes up to ``>``."""
    parts = _CELL_OPENING.split(structure)
    openings = parts[1::2]
    if len(openings) != len(contents):
        raise ValueError(f'{where}: "html.structure.tokens" has {len(openings)} cells and '
                         f'"html.cells" {len(contents)}')
    parts[1::2] = map(operator.add, openings, contents)
    return "".join(parts)


def _contents(where: str, cells: list[Any]) -> list[str]:
    """Each cell's HTML: one-character tokens are text, escaped, longer ones
    markup such as ``<b>``. Empty cells, the ones without a ``"bbox"``,
    have no tokens. The tokens are escaped and joined in one call per cell:
    a dataset has millions of cells."""
    contents = []
    escaped = _ESCAPED.get
    for index, cell in enumerate(cells):
        tokens = cell.get("tokens") if type(cell) is dict else None
        if type(tokens) is not list:
            _refuse_cell(where, index, cell)
        try:
            contents.append("".join(map(escaped, tokens, tokens)))
        except TypeError:
            _joined(where, tokens, f"html.cells[{index}].tokens")
            raise
    return contents


def _refuse_cell(where: str, index: int, cell: Any) -> NoReturn:
    field = f"html.cells[{index}]"
    if not isinstance(cell, dict):
        raise ValueError(f'{where}: "{field}" is an object, not {_json_kind(cell)}')
    _field(where, cell, "tokens", list, field)
    raise AssertionError("a cell refused without a reason")


def _joined(where: str, tokens: list[Any], field: str) -> str:
    """The tokens joined; an error names the first that is not a string."""
    try:
        return "".join(tokens)
    except TypeError:
        index, token = next((index, token) for index, token in enumerate(tokens)
                            if not isinstance(token, str))
        raise ValueError(f'{where}: "{field}[{index}]" is a string, not '
                         f"{_json_kind(token)}") from None


def _field(where: str, record: dict[str, Any], key: str, kind: type | tuple[type, ...],
           parent: str | None = None) -> Any:
    """``record[key]``, which must be of ``kind``."""
    field = key if parent is None else f"{parent}.{key}"
    if key not in record:
        raise ValueError(f'{where}: no "{field}"')
    value = record[key]
    if not isinstance(value, kind):
        kinds = kind if isinstance(kind, tuple) else (kind,)
        expected = " or ".join(_JSON_KINDS[expected] for expected in kinds)
        raise ValueError(f'{where}: "{field}" is {expected}, not {_json_kind(value)}')
    return value


_JSON_KINDS = {dict: "an object", list: "an array", str: "a string", bool: "true or false",
               int: "a number", float: "a number", type(None): "null"}


def _json_kind(value: Any) -> str:
    return _JSON_KINDS.get(type(value), type(value).__name__)
