"""`python -m wordmill`: the same tool as the `wordmill` command."""

from wordmill.cli import program

raise SystemExit(program())
