// The FTS5 tokenizer "wordmill" inside a real SQLite. The input is "argument
// byte, document \0 query" (without a NUL the query is the document); the
// byte picks the tokenizer's arguments from a fixed list.
//
// Called directly through the fts5_api with each flag, the tokenizer must
// hand FTS5 non-empty terms with byte offsets inside the text, starts never
// running backwards, the same terms for a query as for a document, and the
// verbatim marker's one term for a query that starts with it. Through SQL, an
// FTS5 table analyzed by it must take the document, find it by each of its
// terms given verbatim (as the Python index quotes them), by its own text as
// a phrase and as a prefix phrase, take any query text as an expression
// without failing other than by an error, and highlight it without losing
// text.
//
// Seeded by hand: plain English prose, a verbatim term, text cut at the
// maximum token length inside a character, bad UTF-8, word parts, quotes and
// FTS5 operators in a query.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"

extern "C" int sqlite3_wordmill_init(sqlite3* db, char** error_message,
                                     const sqlite3_api_routines* api);

using wordmill::fuzz::check;
using wordmill::fuzz::TermSpan;

namespace {

constexpr char kVerbatimMarker = '\x01';

// The tokenizer's arguments after its name; each is one FTS5 argument.
const std::array<std::vector<const char*>, 8> kArguments{{
    {},
    {"no_stem"},
    {"no_lowercase", "no_normalize"},
    {"no_stop", "no_possessive", "fold"},
    {"split_word_parts"},
    {"unify_apostrophes", "fold", "no_stem"},
    {"stop_word_list", "the of and", "stem_exclusion_list", "running news"},
    {"no_default_stop_words", "split_word_parts", "split_at_joiners", "no_stop"},
}};

int collect(void* context, int flags, const char* token, int size, int start, int end) {
  auto& spans = *static_cast<std::vector<TermSpan>*>(context);
  spans.push_back(
      {std::string(token, size > 0 ? static_cast<std::size_t>(size) : 0), flags, size, start, end});
  return SQLITE_OK;
}

// Refuses the third term: the tokenizer must stop there and return the code.
struct Refusing {
  int seen = 0;
  bool after_refusal = false;
};

int refuse_third(void* context, int, const char*, int, int, int) {
  auto& state = *static_cast<Refusing*>(context);
  if (state.seen >= 3) state.after_refusal = true;
  return ++state.seen == 3 ? SQLITE_ABORT : SQLITE_OK;
}

// One connection for the whole run, the extension registered on it as
// SQLite registers an extension it loads.
sqlite3* connection() {
  static sqlite3* const db = [] {
    check(sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_wordmill_init)) == SQLITE_OK,
          "the extension is registered");
    sqlite3* made = nullptr;
    check(sqlite3_open(":memory:", &made) == SQLITE_OK, "an in-memory database opens");
    return made;
  }();
  return db;
}

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK,
        "this SQLite has FTS5");
  sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  check(api != nullptr, "fts5() hands out its API");
  return api;
}

void execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) std::fprintf(stderr, "%s: %s\n", sql.c_str(), error);
  sqlite3_free(error);
  check(code == SQLITE_OK, "the statement runs");
}

struct Outcome {
  int code = SQLITE_OK;
  std::vector<std::string> rows;
};

// Runs `sql` with `text` bound to ?1; each row's first column as text.
Outcome query(sqlite3* db, const char* sql, std::string_view text) {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK, "the query prepares");
  sqlite3_bind_text(statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  Outcome outcome;
  while ((outcome.code = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    outcome.rows.emplace_back(column, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  }
  sqlite3_finalize(statement);
  return outcome;
}

bool finds_document(sqlite3* db, const std::string& expression) {
  const Outcome outcome = query(db, "SELECT rowid FROM t WHERE t MATCH ?1", expression);
  if (outcome.code != SQLITE_DONE) std::fprintf(stderr, "MATCH failed: %s\n", sqlite3_errmsg(db));
  check(outcome.code == SQLITE_DONE, "a MATCH on a well-formed expression succeeds");
  return outcome.rows.size() == 1;
}

// An FTS5 string holding `text` as it is.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::vector<TermSpan> tokenize(const fts5_tokenizer& methods, Fts5Tokenizer* tokenizer, int flags,
                               std::string_view text) {
  std::vector<TermSpan> spans;
  const int code = methods.xTokenize(tokenizer, &spans, flags, text.data(),
                                     static_cast<int>(text.size()), collect);
  check(code == SQLITE_OK, "the tokenizer succeeds on any bytes");
  wordmill::fuzz::check_term_spans(spans, text.size());
  return spans;
}

bool same_terms(const std::vector<TermSpan>& a, const std::vector<TermSpan>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.term == y.term && x.start == y.start && x.end == y.end;
  });
}

// The terms of `text` by every flag FTS5 calls the tokenizer with; those of
// the document.
std::vector<TermSpan> check_tokenize(const fts5_tokenizer& methods, Fts5Tokenizer* tokenizer,
                                     std::string_view text) {
  const std::vector<TermSpan> document = tokenize(methods, tokenizer, FTS5_TOKENIZE_DOCUMENT, text);
  if (text.starts_with(kVerbatimMarker)) {
    // Only a query's marker is one: a document's is a control character,
    // which no word takes in.
    std::vector<TermSpan> shifted =
        tokenize(methods, tokenizer, FTS5_TOKENIZE_DOCUMENT, text.substr(1));
    for (TermSpan& span : shifted) ++span.start, ++span.end;
    check(same_terms(document, shifted), "a document's marker is no verbatim term");
  }
  const std::vector<TermSpan> aux = tokenize(methods, tokenizer, FTS5_TOKENIZE_AUX, text);
  check(same_terms(document, aux), "highlighting sees the terms that were indexed");
  for (const int flags : {FTS5_TOKENIZE_QUERY, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX}) {
    const std::vector<TermSpan> terms = tokenize(methods, tokenizer, flags, text);
    if (text.starts_with(kVerbatimMarker)) {
      check(terms.size() == (text.size() > 1 ? 1U : 0U), "a verbatim query is one term");
      if (!terms.empty()) {
        check(terms[0].term == text.substr(1), "the verbatim term is the text after the marker");
      }
    } else {
      check(same_terms(document, terms), "a query has the terms of a document");
    }
  }
  Refusing refusing;
  const int code = methods.xTokenize(tokenizer, &refusing, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                     static_cast<int>(text.size()), refuse_third);
  if (document.size() >= 3) {
    check(code == SQLITE_ABORT, "the callback's error is returned");
    check(!refusing.after_refusal, "no term follows the callback's error");
  } else {
    check(code == SQLITE_OK, "a callback that accepts every term gives success");
  }
  return document;
}

std::string without(std::string text, std::string_view bytes) {
  std::erase_if(text, [&](char c) { return bytes.find(c) != std::string_view::npos; });
  return text;
}

void check_table(sqlite3* db, const std::vector<const char*>& arguments, std::string_view document,
                 const std::vector<TermSpan>& document_terms, std::string_view query_text,
                 const std::vector<TermSpan>& query_terms, bool query_is_document) {
  // FTS5 takes single quotes around an argument, here doubled inside SQL's.
  std::string tokenize = "wordmill";
  for (const char* argument : arguments) tokenize += std::string(" ''") + argument + "''";
  execute(db, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize = '" + tokenize + "')");

  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO t (rowid, body) VALUES (1, ?1)", -1, &insert,
                           nullptr) == SQLITE_OK,
        "the insert prepares");
  sqlite3_bind_text(insert, 1, document.data(), static_cast<int>(document.size()),
                    SQLITE_TRANSIENT);
  check(sqlite3_step(insert) == SQLITE_DONE, "the document is indexed");
  sqlite3_finalize(insert);

  // Each term given verbatim, as the index's own queries give them. SQLite
  // reads an expression up to its first NUL, so a term holding one could
  // not be asked for.
  std::set<std::string> terms;
  for (const TermSpan& span : document_terms) {
    check(span.term.find('\0') == std::string::npos, "a term holds no NUL");
    if (terms.size() < 16) terms.insert(span.term);
  }
  for (const std::string& term : terms) {
    const std::string verbatim = quoted(kVerbatimMarker + term);
    check(finds_document(db, verbatim), "the document is found by each of its terms");
    check(finds_document(db, verbatim + " *"), "the document is found by each term's prefix");
  }

  // The text is bound with its length, but FTS5 reads a MATCH's expression
  // up to its first NUL.
  const std::string_view text = query_text.substr(0, query_text.find('\0'));
  const bool phrase_matches = !query_terms.empty() && query_is_document &&
                              !text.starts_with(kVerbatimMarker) &&
                              text.size() == query_text.size();
  const bool found = finds_document(db, quoted(text));
  if (phrase_matches) check(found, "the document is found by its text as a phrase");
  const bool found_prefix = finds_document(db, quoted(text) + " *");
  if (phrase_matches) check(found_prefix, "the document is found by its text as a prefix phrase");

  // Any text as an expression: an error at most.
  const Outcome raw = query(db, "SELECT rowid FROM t WHERE t MATCH ?1", query_text);
  check(raw.code == SQLITE_DONE || raw.code == SQLITE_ERROR, "an expression fails only by error");

  if (phrase_matches && text == document) {
    const Outcome marked =
        query(db, "SELECT highlight(t, 0, char(2), char(3)) FROM t WHERE t MATCH ?1", quoted(text));
    check(marked.code == SQLITE_DONE && marked.rows.size() == 1, "the match is highlighted");
    check(without(marked.rows[0], "\x02\x03") == without(std::string(document), "\x02\x03"),
          "highlighting keeps every byte of the text");
  }
  execute(db, "DROP TABLE t");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wordmill::fuzz::InputReader input(data, size);
  const std::vector<const char*>& arguments = kArguments[input.byte() % kArguments.size()];
  const std::string_view document = input.word();
  const bool query_is_document = input.rest().empty();
  const std::string_view query_text = query_is_document ? document : input.rest();

  sqlite3* db = connection();
  fts5_api* api = fts5_of(db);
  void* user_data = nullptr;
  fts5_tokenizer methods{};
  check(api->xFindTokenizer(api, "wordmill", &user_data, &methods) == SQLITE_OK,
        "the tokenizer is registered");
  Fts5Tokenizer* tokenizer = nullptr;
  check(methods.xCreate(user_data, const_cast<const char**>(arguments.data()),
                        static_cast<int>(arguments.size()), &tokenizer) == SQLITE_OK,
        "the tokenizer takes the arguments");
  const std::vector<TermSpan> document_terms = check_tokenize(methods, tokenizer, document);
  const std::vector<TermSpan> query_terms = check_tokenize(methods, tokenizer, query_text);
  methods.xDelete(tokenizer);

  check_table(db, arguments, document, document_terms, query_text, query_terms, query_is_document);
  return 0;
}
