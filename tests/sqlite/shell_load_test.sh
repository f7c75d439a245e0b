#!/usr/bin/env bash
# Loads the extension into the sqlite3 shell by the name `.load` takes (no
# suffix, no entry point) and checks what an FTS5 table made with it finds.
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
SQL
) || true  # the failing CREATE makes the shell's exit status 1; the output tells
expected="1|The [dog's] [owners] were [running]
0
1
0
Runtime error near line 8: error in tokenizer constructor
wordmill: unknown tokenizer argument 'stemless'"
if [[ $actual != "$expected" ]]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual" >&2
  exit 1
fi
