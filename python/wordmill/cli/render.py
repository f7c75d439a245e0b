"""How an analyzed query is shown: the lines that `query` prints for one and
`search --explain` prints before its matches."""

from __future__ import annotations

from collections.abc import Sequence

from ..query import AnalyzedQuery, rewrite_operator
from .table import table


def terms_text(terms: Sequence[str]) -> str:
    return " ".join(terms) if terms else "(no terms)"


def query_lines(analyzed: AnalyzedQuery) -> list[str]:
    """The query, then one line per clause (occur, clause as written, its
    terms) and one line per alternative below the terms, marked with the
    operator of the rule kind that gave it."""
    rows = []
    for clause in analyzed.clauses:
        written = f'"{clause.text}"' if clause.quoted else clause.text
        rows.append([clause.occur.name, written, terms_text(clause.terms)])
        for alternative in clause.alternatives:
            rows.append(
                [
                    "",
                    "",
                    f"{rewrite_operator(alternative.kind)} {terms_text(alternative.terms)}",
                ]
            )
    lines = [f"query: {analyzed.text}"]
    if rows:
        lines += ["  " + line for line in table(["occur", "clause", "terms"], rows, [False] * 3)]
    else:
        lines.append("  (no clauses)")
    return lines
