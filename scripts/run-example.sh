#!/usr/bin/env bash
# Sets the machine up, installs wordmill into .venv and runs the wordmill
# tool on the examples: the analysis of examples/catalogue.txt, a few queries
# against the rule set examples/rules/catalogue.rules, searches of the
# catalogue indexed in SQLite with and without those rules, from the command
# and from Python, and the rule check of that set and of
# examples/rules/drafts.rules.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
echo "== installing wordmill into .venv"
python -m pip install -q --no-build-isolation .

# Prints a command as it would be typed, then runs it.
show() {
  local argument line="$"
  for argument in "$@"; do
    if [[ $argument =~ ^[A-Za-z0-9_./:=+-]+$ ]]; then
      line+=" $argument"
    elif [[ $argument == *"'"* ]]; then
      line+=" \"$argument\""
    else
      line+=" '$argument'"
    fi
  done
  printf '\n%s\n' "$line"
  "$@"
}

echo
echo "== analysis of examples/catalogue.txt"
show wordmill analyze "The Harbour Street Library began in 1952 as two shelves of donated paperbacks"
show wordmill explain "the ship's chandlery"
printf '\n$ %s\n' "wordmill terms --file examples/catalogue.txt --min-length 5 --policy alphabetic | sort | uniq -c | sort -rn | sed 10q"
wordmill terms --file examples/catalogue.txt --min-length 5 --policy alphabetic |
  LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn | sed -n '1,10p'

echo
echo "== queries against examples/rules/catalogue.rules"
show wordmill query '+colour "crime fiction" -TV' --rules examples/rules/catalogue.rules
show wordmill query 'audiobooks paperback sci-fi ww2' --rules examples/rules/catalogue.rules

echo
echo "== searches of examples/catalogue.txt, indexed line by line in SQLite"
# The index is made anew under build/, which git ignores.
mkdir -p build
rm -f build/catalogue.db
show wordmill index build/catalogue.db examples/catalogue.txt --lines
# Each search without the rules, then with them: the rules find a spelling
# variant, an abbreviation and a synonym that the words alone miss. A search
# that finds nothing exits with status 1, which is expected here.
for query in scifi tv whodunnit; do
  show wordmill search build/catalogue.db "$query" --limit 3 || true
  show wordmill search build/catalogue.db "$query" --limit 3 --rules examples/rules/catalogue.rules
done

echo
echo "== the same catalogue searched from Python, through wordmill.Index"
show python examples/search_catalogue.py build/catalogue-api.db

echo
echo "== rule checks"
show wordmill check --strict examples/rules/catalogue.rules
# drafts.rules holds deliberate mistakes: the check reports them and exits
# with status 2, which is the expected outcome here.
show wordmill check examples/rules/drafts.rules || echo "(exit status $?: the findings above are deliberate)"
