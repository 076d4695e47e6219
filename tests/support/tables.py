"""Generated HTML tables for the tests and the benchmark of TEDS: a
reference table and a prediction made from it by the mistakes a table
recogniser makes (a misread character, a lost or extra cell, row or span, a
header cell recognised as a body cell, a lost inline tag), so that the two
trees of a pair are alike, as in an evaluation, without being equal.

A table is built as rows of cells, then written out as a document or as a
record of the published datasets' annotation files (structure tokens and
cell tokens); an evaluation set is such records and the predictions of a
recogniser for them. Every function takes a seeded `random.Random`, or a
seed, and draws from it in a fixed order, so that a seed gives the same
tables on every run.
"""

from __future__ import annotations

import random
import re
from dataclasses import dataclass, replace

_WORDS = ("total", "mean", "age", "n", "p", "value", "group", "control", "dose", "mg/kg",
          "Δ", "±", "≥", "–", "95% CI", "<", "&", "Männer", "ratio", "")
_INLINE_TAGS = ("b", "i", "sup", "sub", "span")


@dataclass(frozen=True)
class Cell:
    """One cell: its tag, spans, and content as HTML (text with inline tags)."""

    tag: str
    content: str
    colspan: int = 1
    rowspan: int = 1

    def html(self) -> str:
        spans = "".join(f' {name}="{value}"' for name, value in
                        (("colspan", self.colspan), ("rowspan", self.rowspan)) if value != 1)
        return f"<{self.tag}{spans}>{self.content}</{self.tag}>"


@dataclass(frozen=True)
class Table:
    """Header rows and body rows of cells."""

    head: tuple[tuple[Cell, ...], ...]
    body: tuple[tuple[Cell, ...], ...]

    def html(self) -> str:
        """The table as a document, the form the published evaluation reads."""
        return f"<html><body><table>{self._section('thead', self.head)}" \
               f"{self._section('tbody', self.body)}</table></body></html>"

    @staticmethod
    def _section(tag: str, rows: tuple[tuple[Cell, ...], ...]) -> str:
        if not rows:
            return ""
        written = "".join(f"<tr>{''.join(cell.html() for cell in row)}</tr>" for row in rows)
        return f"<{tag}>{written}</{tag}>"


def random_table(rng: random.Random, rows: int = 30, columns: int = 8,
                 spans: tuple[float, float] = (0.06, 0.04),
                 header_tags: tuple[str, ...] = ("td", "th")) -> Table:
    """A table of `rows` rows (one or two of them headers) and about
    `columns` cells per row: a cell spans two columns or two rows with the
    chances `spans`, header cells are one of `header_tags`, contents are
    words and numbers, some empty, some with inline tags (nested at times)
    and character references."""
    head_rows = rng.choice((1, 2))
    header_tag = rng.choice(header_tags)
    head = tuple(_row(rng, header_tag, columns, spans) for _ in range(head_rows))
    body = tuple(_row(rng, "td", columns, spans) for _ in range(rows - head_rows))
    return Table(head, body)


def mistaken(rng: random.Random, table: Table, rate: float = 0.08) -> Table:
    """`table` as a recogniser might read it: each cell changed with
    probability `rate`, and a row lost or doubled now and then."""
    return Table(_mistaken_rows(rng, table.head, rate), _mistaken_rows(rng, table.body, rate))


def table_pairs(seed: int, count: int, rows: int = 30, columns: int = 8) -> list[tuple[str, str]]:
    """`count` (prediction, reference) pairs of HTML documents."""
    rng = random.Random(seed)
    pairs = []
    for _ in range(count):
        reference = random_table(rng, rows, columns)
        pairs.append((mistaken(rng, reference, rng.choice((0.02, 0.05, 0.15))).html(),
                      reference.html()))
    return pairs


def recognised(rng: random.Random, table: Table, rate: float) -> Table:
    """`table` as a recogniser reads a page: the mistakes of `mistaken`,
    and now and then the header rows read as body rows, or two neighbouring
    cells of a row read as one spanning both."""
    read = mistaken(rng, table, rate)
    if rng.random() < rate:
        read = Table((), read.head + read.body)
    if read.body and rng.random() < 2 * rate:
        at = rng.randrange(len(read.body))
        body = read.body[:at] + (_merged_pair(rng, read.body[at]),) + read.body[at + 1:]
        read = replace(read, body=body)
    return read


def annotation_record(table: Table, filename: str, split: str = "val") -> dict[str, object]:
    """`table` as a record of the published datasets' JSON Lines: the
    structure's tokens, a `<td` with attribute tokens up to `>` for a
    spanning cell, and each cell's tokens (characters, and tags such as
    `<b>`), with a box where the cell has content."""
    structure: list[str] = []
    cells: list[dict[str, object]] = []
    for section, rows in (("thead", table.head), ("tbody", table.body)):
        if not rows:
            continue
        structure.append(f"<{section}>")
        for row in rows:
            structure.append("<tr>")
            for cell in row:
                if cell.tag != "td":
                    raise ValueError("the datasets' structure tokens have td cells only")
                structure.extend(_cell_structure(cell))
                cells.append(_cell_tokens(cell, len(cells)))
            structure.append("</tr>")
        structure.append(f"</{section}>")
    return {"filename": filename, "split": split,
            "html": {"structure": {"tokens": structure}, "cells": cells}}


def evaluation_set(seed: int, count: int, split: str = "val"
                   ) -> tuple[list[dict[str, object]], dict[str, str]]:
    """`count` annotation records of tables of the sizes of journal
    articles' (2 to 30 rows of 2 to 9 columns), about half of them with
    spanning cells, and a recogniser's prediction of each, by file name."""
    rng = random.Random(seed)
    records, predictions = [], {}
    for number in range(count):
        spans = (0.07, 0.04) if rng.random() < 0.5 else (0.0, 0.0)
        table = random_table(rng, rng.randint(2, 30), rng.randint(2, 9), spans, ("td",))
        filename = f"PMC{seed:03d}{number:06d}_table.png"
        records.append(annotation_record(table, filename, split))
        predictions[filename] = recognised(rng, table, rng.choice((0.02, 0.05, 0.15))).html()
    return records, predictions


def _cell_structure(cell: Cell) -> list[str]:
    spans = [f' {name}="{value}"' for name, value in
             (("colspan", cell.colspan), ("rowspan", cell.rowspan)) if value != 1]
    return ["<td", *spans, ">", "</td>"] if spans else ["<td>", "</td>"]


# A content's tokens: a tag, a character reference or one character.
_TOKEN = re.compile(r"<[^>]+>|&amp;|&lt;|.", re.DOTALL)
_REFERENCES = {"&amp;": "&", "&lt;": "<"}


def _cell_tokens(cell: Cell, index: int) -> dict[str, object]:
    tokens = [_REFERENCES.get(token, token) for token in _TOKEN.findall(cell.content)]
    if not tokens:
        return {"tokens": []}
    return {"tokens": tokens, "bbox": [index, index, index + len(tokens), index + 10]}


def _merged_pair(rng: random.Random, row: tuple[Cell, ...]) -> tuple[Cell, ...]:
    """The row with two neighbouring cells, at a random place, read as one."""
    if len(row) < 2:
        return row
    at = rng.randrange(len(row) - 1)
    first, second = row[at], row[at + 1]
    merged = replace(first, colspan=first.colspan + second.colspan,
                     content=f"{first.content} {second.content}".strip())
    return row[:at] + (merged,) + row[at + 2:]


def _row(rng: random.Random, tag: str, columns: int,
         spans: tuple[float, float]) -> tuple[Cell, ...]:
    cells = []
    filled = 0
    while filled < columns:
        colspan = 2 if filled + 1 < columns and rng.random() < spans[0] else 1
        rowspan = 2 if rng.random() < spans[1] else 1
        cells.append(Cell(tag, _content(rng), colspan, rowspan))
        filled += colspan
    return tuple(cells)


def _content(rng: random.Random) -> str:
    kind = rng.random()
    if kind < 0.1:
        return ""
    if kind < 0.5:
        text = f"{rng.uniform(-100, 1000):.{rng.choice((0, 1, 2, 3))}f}"
    else:
        text = " ".join(rng.choice(_WORDS) for _ in range(rng.randint(1, 3)))
    text = text.replace("&", "&amp;").replace("<", "&lt;")
    if rng.random() < 0.15:
        text = _wrapped(rng, text)
    if rng.random() < 0.05:
        text = f"{text}<sup>{rng.choice('abc*†')}</sup>"
    return text


def _wrapped(rng: random.Random, text: str) -> str:
    tag = rng.choice(_INLINE_TAGS)
    inner = _wrapped(rng, text) if rng.random() < 0.2 else text
    return f"<{tag}>{inner}</{tag}>"


def _mistaken_rows(rng: random.Random, rows: tuple[tuple[Cell, ...], ...],
                   rate: float) -> tuple[tuple[Cell, ...], ...]:
    changed: list[tuple[Cell, ...]] = []
    for row in rows:
        roll = rng.random()
        if roll < rate / 4:
            continue
        cells = tuple(cell for old in row for cell in _mistaken_cell(rng, old, rate))
        changed.append(cells)
        if roll > 1 - rate / 4:
            changed.append(cells)
    return tuple(changed)


def _mistaken_cell(rng: random.Random, cell: Cell, rate: float) -> tuple[Cell, ...]:
    """The cell as read: usually itself; else misread, lost, split in two,
    with another span, another tag or its inline tags dropped."""
    if rng.random() >= rate:
        return (cell,)
    mistake = rng.randrange(6)
    if mistake == 0:
        return (replace(cell, content=_misread(rng, cell.content)),)
    if mistake == 1:
        return ()
    if mistake == 2:
        return (replace(cell, colspan=1), replace(cell, colspan=1, content=""))
    if mistake == 3:
        return (replace(cell, colspan=rng.choice((1, 2, 3)), rowspan=rng.choice((1, 1, 2))),)
    if mistake == 4:
        return (replace(cell, tag="th" if cell.tag == "td" else "td"),)
    return (replace(cell, content=_without_tags(cell.content)),)


def _misread(rng: random.Random, content: str) -> str:
    """`content` with one character of its text replaced, dropped or added,
    never inside a tag or a character reference."""
    if "<" in content or "&" in content or not content:
        return content + rng.choice("0l.")
    position = rng.randrange(len(content))
    replacement = rng.choice(("", "1", "o", content[position] * 2))
    return content[:position] + replacement + content[position + 1:]


def _without_tags(content: str) -> str:
    for tag in _INLINE_TAGS:
        content = content.replace(f"<{tag}>", "").replace(f"</{tag}>", "")
    return content
