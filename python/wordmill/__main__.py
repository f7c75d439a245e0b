"""`python -m wordmill`: the same tool as the `wordmill` command."""

from wordmill.cli import main

raise SystemExit(main())
