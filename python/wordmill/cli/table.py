"""Aligned tables, as analyze, explain, query and search print them."""

from __future__ import annotations

import unicodedata
from collections.abc import Iterable, Sequence

from .shared import visible


def display_width(text: str) -> int:
    """Terminal columns taken by `text`: wide East Asian characters take two,
    combining marks none."""
    width = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        width += 2 if unicodedata.east_asian_width(char) in "WF" else 1
    return width


def table(
    headers: Sequence[str], rows: Iterable[Sequence[str]], right: Sequence[bool]
) -> list[str]:
    """Lines of an aligned table, columns two spaces apart; a column whose
    `right` flag is set is right-aligned. Lines carry no trailing spaces.
    Cells are shown as `visible` shows them: a line break or an escape
    sequence in a cell would break the table or take over the terminal."""
    all_rows = [list(headers), *([visible(cell) for cell in row] for row in rows)]
    widths = [max(display_width(row[i]) for row in all_rows) for i in range(len(headers))]
    lines = []
    for row in all_rows:
        cells = []
        for cell, width, align_right in zip(row, widths, right):
            pad = " " * (width - display_width(cell))
            cells.append(pad + cell if align_right else cell + pad)
        lines.append("  ".join(cells).rstrip())
    return lines
