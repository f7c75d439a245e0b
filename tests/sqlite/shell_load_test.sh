#!/usr/bin/env bash
# Loads the extension into the sqlite3 shell by the name `.load` takes (no
# suffix, no entry point) and checks what FTS5 tables made with it find, and
# that loading it into a file that is no database reports SQLite's error.
# Usage: shell_load_test.sh SQLITE3 path/to/libwordmill_sqlite.so
set -euo pipefail
shell=$1
module=${2%.so}

actual=$("$shell" :memory: 2>&1 <<SQL
.load $module
CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = 'wordmill');
INSERT INTO docs(rowid, body) VALUES (1, 'The dog''s owners were running'), (2, 'A cat sat');
SELECT rowid, highlight(docs, 0, '[', ']') FROM docs WHERE docs MATCH 'run OWNER dogs';
SELECT count(*) FROM docs WHERE docs MATCH 'the';
SELECT rowid FROM docs WHERE docs MATCH '"' || char(1) || 'dog"';
SELECT count(*) FROM docs WHERE docs MATCH '"' || char(1) || 'running"';
CREATE VIRTUAL TABLE bad USING fts5(body, tokenize = 'wordmill no_stem stemless');
SELECT wordmill_error();
CREATE VIRTUAL TABLE listed USING fts5(body,
  tokenize = 'wordmill stop_word_list ''the  cat'' stem_exclusion_list ''running''');
INSERT INTO listed(body) VALUES ('The cat sat running, jumping');
CREATE VIRTUAL TABLE listed_terms USING fts5vocab(listed, 'row');
SELECT group_concat(term, ' ') FROM (SELECT term FROM listed_terms ORDER BY term);
CREATE VIRTUAL TABLE unlisted USING fts5(body, tokenize = 'wordmill stop_word_list ''''');
INSERT INTO unlisted(body) VALUES ('the cat');
CREATE VIRTUAL TABLE unlisted_terms USING fts5vocab(unlisted, 'row');
SELECT group_concat(term, ' ') FROM (SELECT term FROM unlisted_terms ORDER BY term);
SQL
) || true  # the failing CREATE makes the shell's exit status 1; the output tells
expected="1|The [dog's] [owners] were [running]
0
1
0
Runtime error near line 8: error in tokenizer constructor
wordmill: unknown tokenizer argument 'stemless'
jump running sat
cat the"
if [[ $actual != "$expected" ]]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual" >&2
  exit 1
fi

# An SQLite that reads the schema while the extension reaches FTS5 fails the
# load itself with the file's error; one that does not fails the statement
# after it. Neither may blame a missing FTS5.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'plain text, not a database\n%.0s' {1..64} >"$scratch/text.db"
actual=$("$shell" "$scratch/text.db" 2>&1 <<SQL
.load $module
SELECT count(*) FROM sqlite_master;
SQL
) || true
if [[ $actual != *"file is not a database"* || $actual == *"no FTS5"* ]]; then
  printf 'loading into a file that is no database gave:\n%s\n' "$actual" >&2
  exit 1
fi
