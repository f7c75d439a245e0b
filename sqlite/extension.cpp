// The loadable SQLite extension: registers the FTS5 tokenizer "wordmill",
// which indexes the terms of wordmill::EnglishAnalyzer with the byte offsets
// of the words they come from, and the SQL functions wordmill_error(),
// wordmill_read_no_files(), wordmill_words() and wordmill_ahead(). No C++
// exception leaves this file: SQLite is C, so each is turned into a result code.
#include <sqlite3ext.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/usable_cores_internal.h"
#include "tokenizer_arguments.h"
#include "wordmill/english_analyzer.h"

SQLITE_EXTENSION_INIT1

namespace wordmill::sqlite {
namespace {

// In a query, a string that starts with this byte is one term given as it is
// (without the byte): terms the query analyzer already made must not be
// stemmed again. The analyzer never makes a term holding a control character.
constexpr char kVerbatimMarker = '\x01';

// The surface words of the documents a connection tokenizes while it is
// told to record them, each with the term it gave and how often, added
// (sign 1) or taken away (sign -1, as FTS5 tokenizes a document it deletes).
// A word that is its own term (normalized) is counted but never written: the
// index's terms already hold it. Writing adds the counts to the table
// wordmill_words and drops the rows that reach zero.
class WordRecorder {
 public:
  void set_sign(int sign) {
    const std::lock_guard lock(mutex_);
    sign_ = sign;
  }

  bool recording() const {
    const std::lock_guard lock(mutex_);
    return sign_ != 0;
  }

  // Calls `run(record, record_counted)` under the lock, with
  // `record(term, surface)` counting one token of a document, and
  // `record_counted(term, surface, hash, count)` `count` tokens of a pair
  // counted already, that kept() keeps, the hash_of() its surface.
  template <typename Run>
  void with_recording(const EnglishAnalyzer& analyzer, Run&& run) {
    const std::lock_guard lock(mutex_);
    const int sign = sign_;
    const bool lowercase = analyzer.options().lowercase;
    run(
        [&](std::string_view term, std::string_view surface) {
          if (sign == 0 || !kept(term, surface, lowercase)) return;
          count_of(analyzer, term, surface, hash_of(surface)) += sign;
        },
        [&](std::string_view term, std::string_view surface, std::uint64_t hash,
            sqlite3_int64 count) {
          if (sign != 0) count_of(analyzer, term, surface, hash) += sign * count;
        });
  }

  // Whether a token of `term` from `surface` is counted: most words are their
  // own term, and need no lookup.
  static bool kept(std::string_view term, std::string_view surface, bool lowercase) {
    if (own_term_ascii(term, surface, lowercase)) return false;
    return term.size() <= 0xFFFF && surface.size() <= 0xFFFF;  // no token is that long
  }

  static std::uint64_t hash_of(std::string_view bytes) {
    std::uint64_t hash = bytes.size() * 0x9E3779B97F4A7C15ULL;
    std::size_t i = 0;
    std::uint64_t word = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&word, bytes.data() + i, 8);
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
      hash ^= hash >> 31;
    }
    word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    hash = (hash ^ word) * 0x94D049BB133111EBULL;
    return hash ^ (hash >> 29);
  }

  // Forgets what was recorded and stops recording.
  void drop() {
    const std::lock_guard lock(mutex_);
    sign_ = 0;
    clear();
  }

  // Writes the counts into wordmill_words and stops recording; SQLite's
  // result code.
  int write(sqlite3* db) {
    const std::lock_guard lock(mutex_);
    sign_ = 0;
    // In the table's order, so that each row goes next to the last one
    // written rather than to a page of its own; surfaces that normalize
    // alike give one row.
    struct Row {
      std::string_view word;
      std::string_view term;
      sqlite3_int64 count;
    };
    std::vector<Row> rows;
    for (const Slot& slot : slots_) {
      if (slot.offset == 0 || slot.count == 0) continue;
      const Entry& entry = entries_[entry_at(slot.offset)];
      if (!entry.own_term) rows.push_back({entry.word, term_at(slot.offset), slot.count});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& left, const Row& right) {
      if (left.word != right.word) return left.word < right.word;
      return left.term < right.term;
    });
    std::size_t kept = 0;
    for (const Row& row : rows) {
      if (kept != 0 && rows[kept - 1].word == row.word && rows[kept - 1].term == row.term) {
        rows[kept - 1].count += row.count;
      } else {
        rows[kept++] = row;
      }
    }
    rows.resize(kept);
    sqlite3_stmt* add = nullptr;
    sqlite3_stmt* add_many = nullptr;
    sqlite3_stmt* prune = nullptr;
    int code = sqlite3_prepare_v2(db, upsert(1).c_str(), -1, &add, nullptr);
    if (code == SQLITE_OK) {
      code = sqlite3_prepare_v2(db, upsert(kRowsAStatement).c_str(), -1, &add_many, nullptr);
    }
    if (code == SQLITE_OK) {
      code = sqlite3_prepare_v2(db,
                                "DELETE FROM wordmill_words WHERE word = ?1 AND term = ?2 "
                                "AND occurrences <= 0",
                                -1, &prune, nullptr);
    }
    // Rows that only add go in many a statement; one that takes away is
    // written alone and dropped once nothing is left of it.
    std::size_t next = 0;
    while (code == SQLITE_OK && next < rows.size()) {
      std::size_t run = 0;
      while (run < kRowsAStatement && next + run < rows.size() && rows[next + run].count > 0) {
        ++run;
      }
      if (run == kRowsAStatement) {
        sqlite3_reset(add_many);
        for (std::size_t i = 0; i < run; ++i) {
          bind_row(add_many, static_cast<int>(3 * i), rows[next + i]);
        }
        code = step(add_many);
        next += run;
        continue;
      }
      const Row& row = rows[next++];
      if (row.count == 0) continue;
      sqlite3_reset(add);
      bind_row(add, 0, row);
      code = step(add);
      if (code == SQLITE_OK && row.count < 0) code = bind_and_step(prune, row.word, row.term);
    }
    sqlite3_finalize(add);
    sqlite3_finalize(add_many);
    sqlite3_finalize(prune);
    if (code == SQLITE_OK) clear();
    return code;
  }

  static constexpr std::size_t kRowsAStatement = 64;

  static std::string upsert(std::size_t rows) {
    std::string sql = "INSERT INTO wordmill_words (word, term, occurrences) VALUES ";
    for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    return sql +
           " ON CONFLICT (word, term) DO UPDATE "
           "SET occurrences = occurrences + excluded.occurrences";
  }

  template <typename Row>
  static void bind_row(sqlite3_stmt* statement, int first, const Row& row) {
    sqlite3_bind_text(statement, first + 1, row.word.data(), static_cast<int>(row.word.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(statement, first + 2, row.term.data(), static_cast<int>(row.term.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(statement, first + 3, row.count);
  }

  static int step(sqlite3_stmt* statement) {
    const int code = sqlite3_step(statement);
    return code == SQLITE_DONE ? SQLITE_OK : code;
  }

 private:
  // What a pair needs only when it is written.
  struct Entry {
    std::string word;  // the surface normalized
    bool own_term;
  };

  // One slot of the open-addressed table: the hash of the surface, where the
  // pair's bytes are in keys_ (plus one; 0 for no pair) and its count. Pairs
  // are found by the slot and their bytes alone: a token costs two reads.
  struct Slot {
    std::uint32_t hash = 0;  // the hash's upper half
    std::uint32_t offset = 0;
    sqlite3_int64 count = 0;
  };

  // Bytes of a pair in keys_: its entry's number (4 bytes), the term's and
  // the surface's sizes (2 bytes each; a token is at most 255 bytes), then
  // the term and the surface.
  static constexpr std::size_t kHeader = 8;

  // A word is its own term when its normalized form is the term: for ASCII,
  // normalizing is at most lowercasing, so that is decided here.
  static bool own_term_ascii(std::string_view term, std::string_view surface, bool lowercase) {
    if (term.size() != surface.size()) return false;
    for (std::size_t i = 0; i < term.size(); ++i) {
      unsigned char byte = static_cast<unsigned char>(surface[i]);
      if (byte >= 0x80) return false;
      if (lowercase && byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte + 32);
      if (byte != static_cast<unsigned char>(term[i])) return false;
    }
    return true;
  }

  std::uint16_t size_at(std::size_t at) const {
    std::uint16_t size = 0;
    std::memcpy(&size, keys_.data() + at, 2);
    return size;
  }
  std::uint32_t entry_at(std::uint32_t offset) const {
    std::uint32_t entry = 0;
    std::memcpy(&entry, keys_.data() + offset - 1, 4);
    return entry;
  }
  std::string_view term_at(std::uint32_t offset) const {
    return std::string_view(keys_).substr(offset - 1 + kHeader, size_at(offset - 1 + 4));
  }
  std::string_view surface_at(std::uint32_t offset) const {
    const std::size_t term_size = size_at(offset - 1 + 4);
    return std::string_view(keys_).substr(offset - 1 + kHeader + term_size,
                                          size_at(offset - 1 + 6));
  }

  sqlite3_int64& count_of(const EnglishAnalyzer& analyzer, std::string_view term,
                          std::string_view surface, std::uint64_t full_hash) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const auto hash = static_cast<std::uint32_t>(full_hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = full_hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.offset == 0) {
        std::string word = analyzer.normalize(surface);
        const bool own_term = word == term;
        const auto number = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({std::move(word), own_term});
        slot.hash = hash;
        slot.offset = static_cast<std::uint32_t>(keys_.size() + 1);
        const auto term_size = static_cast<std::uint16_t>(term.size());
        const auto surface_size = static_cast<std::uint16_t>(surface.size());
        keys_.append(reinterpret_cast<const char*>(&number), 4);
        keys_.append(reinterpret_cast<const char*>(&term_size), 2);
        keys_.append(reinterpret_cast<const char*>(&surface_size), 2);
        keys_.append(term).append(surface);
        return slot.count;
      }
      if (slot.hash == hash && surface_at(slot.offset) == surface && term_at(slot.offset) == term) {
        return slot.count;
      }
    }
  }

  void grow() {
    std::vector<Slot> slots(slots_.empty() ? 1024 : slots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.offset == 0) continue;
      std::size_t i = hash_of(surface_at(slot.offset)) & mask;
      while (slots[i].offset != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_ = std::move(slots);
  }

  void clear() {
    entries_.clear();
    slots_.clear();
    keys_.clear();
  }

  static int bind_and_step(sqlite3_stmt* statement, std::string_view word, std::string_view term,
                           sqlite3_int64 count = 0) {
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, term.data(), static_cast<int>(term.size()), SQLITE_STATIC);
    if (sqlite3_bind_parameter_count(statement) >= 3) sqlite3_bind_int64(statement, 3, count);
    const int code = sqlite3_step(statement);
    return code == SQLITE_DONE ? SQLITE_OK : code;
  }

  mutable std::mutex mutex_;
  int sign_ = 0;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::string keys_;
};

// Documents analyzed on threads of their own before FTS5 asks for their
// terms. Whoever inserts a batch of rows names their texts first
// (wordmill_ahead()); while FTS5 stores the terms of one row, the next rows
// are being analyzed. A text FTS5 hands the tokenizer is looked for among
// those named, by its bytes, and its terms replayed when it is found; the
// terms of a text depend on nothing but the text and the analyzer, so a text
// found is a text analyzed, and one not found (a title, a row removed, a
// text never named or refused for room) is analyzed where it is, as always.
class Ahead {
 public:
  struct Token {
    std::uint32_t term;  // where its bytes start in Job::terms
    std::uint32_t size;
    std::uint32_t start;  // the bytes of the text it was made from
    std::uint32_t end;
  };

  // A (term, surface) pair the word recorder keeps, and how often the text
  // holds it: the recorder is told of it once a text, not once a token.
  struct Pair {
    std::uint32_t token;  // its first token
    sqlite3_int64 count;
    std::uint64_t hash;  // WordRecorder::hash_of its surface
  };

  struct Job {
    enum class State { kWaiting, kWorking, kDone, kFailed, kTaken };
    std::shared_ptr<const EnglishAnalyzer> analyzer;
    std::string text;
    std::string terms;
    std::vector<Token> tokens;
    std::vector<Pair> pairs;
    State state = State::kWaiting;

    std::string_view term(const Token& token) const {
      return std::string_view(terms).substr(token.term, token.size);
    }
    std::string_view surface(const Token& token) const {
      return std::string_view(text).substr(token.start, token.end - token.start);
    }
  };

  Ahead() = default;
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  ~Ahead() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (getpid() != started_by_) {
      // A forked child has none of its parent's threads to join.
      for (std::thread& worker : workers_) new std::thread(std::move(worker));
      return;
    }
    for (std::thread& worker : workers_) worker.join();
  }

  // The analyzer of the texts named from now on: that of the last table
  // whose tokenizer this connection made.
  void set_analyzer(std::shared_ptr<const EnglishAnalyzer> analyzer) {
    const std::lock_guard lock(mutex_);
    analyzer_ = std::move(analyzer);
  }

  // Queues the texts for the workers, in their order; those there is no
  // room for are left out.
  void submit(const std::vector<std::string_view>& texts) {
    std::shared_ptr<const EnglishAnalyzer> analyzer;
    {
      const std::lock_guard lock(mutex_);
      analyzer = analyzer_;
    }
    if (analyzer == nullptr) return;
    // Copied outside the lock, which the workers take.
    std::vector<std::shared_ptr<Job>> made;
    std::size_t bytes = 0;
    for (const std::string_view text : texts) {
      if (text.size() < kLeast || bytes + text.size() > kMostHeld) continue;
      auto job = std::make_shared<Job>();
      job->analyzer = analyzer;
      job->text.assign(text);
      bytes += text.size();
      made.push_back(std::move(job));
    }
    if (made.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      for (std::shared_ptr<Job>& job : made) {
        if (held_ + job->text.size() > kMostHeld) break;
        held_ += job->text.size();
        jobs_.push_back(job);
        waiting_.push_back(std::move(job));
      }
      while (workers_.size() < wanted_workers()) {
        if (workers_.empty()) started_by_ = getpid();
        workers_.emplace_back([this] { work(); });
      }
    }
    wake_.notify_all();
  }

  // Forgets every text named; the number of texts FTS5 gave that were
  // found named since the last call.
  std::int64_t clear() {
    const std::lock_guard lock(mutex_);
    drop_front(jobs_.size());
    return std::exchange(found_, 0);
  }

  // The job of `text` by `analyzer`, its terms made (waited for when a worker
  // is making them), or null: then the caller analyzes the text itself.
  // Texts named before the one found are dropped: rows go in in the order
  // they were named, so those were not inserted.
  std::shared_ptr<Job> take(const EnglishAnalyzer* analyzer, std::string_view text) {
    if (text.size() < kLeast) return nullptr;
    std::unique_lock lock(mutex_);
    std::size_t found = 0;
    while (found < jobs_.size()) {
      const Job& job = *jobs_[found];
      if (job.text.size() == text.size() && job.analyzer.get() == analyzer &&
          std::memcmp(job.text.data(), text.data(), text.size()) == 0) {
        break;
      }
      ++found;
    }
    if (found == jobs_.size()) return nullptr;
    std::shared_ptr<Job> job = jobs_[found];
    drop_front(found + 1);
    ++found_;
    if (job->state == Job::State::kWaiting) {
      job->state = Job::State::kTaken;  // no worker has begun it: quicker here
      return nullptr;
    }
    done_.wait(lock, [&] { return job->state != Job::State::kWorking; });
    return job->state == Job::State::kDone ? job : nullptr;
  }

 private:
  // Shorter texts are analyzed about as fast as they would be named.
  static constexpr std::size_t kLeast = 64;
  // The bytes of text named and not yet taken; their terms take about as
  // much again.
  static constexpr std::size_t kMostHeld = std::size_t{8} << 20;

  static std::size_t wanted_workers() {
    static const std::size_t wanted =
        std::clamp<std::size_t>(detail::usable_cores(), std::size_t{2}, std::size_t{3}) - 1;
    return wanted;
  }

  // The pairs of the job's tokens that the word recorder keeps, each with its
  // count, in the order of their first tokens.
  static void count_pairs(Job& job) {
    const bool lowercase = job.analyzer->options().lowercase;
    // Open addressing over the pairs found, each slot a pair's number plus one.
    thread_local std::vector<std::uint32_t> slots;
    std::size_t size = 64;
    while (size < job.tokens.size() * 2) size *= 2;
    slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < job.tokens.size(); ++i) {
      const Token& token = job.tokens[i];
      const std::string_view term = job.term(token);
      const std::string_view surface = job.surface(token);
      if (!WordRecorder::kept(term, surface, lowercase)) continue;
      const std::uint64_t hash = WordRecorder::hash_of(surface);
      for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        if (slots[at] == 0) {
          job.pairs.push_back({static_cast<std::uint32_t>(i), 1, hash});
          slots[at] = static_cast<std::uint32_t>(job.pairs.size());
          break;
        }
        Pair& pair = job.pairs[slots[at] - 1];
        const Token& first = job.tokens[pair.token];
        if (pair.hash == hash && job.surface(first) == surface && job.term(first) == term) {
          ++pair.count;
          break;
        }
      }
    }
  }

  void drop_front(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Job& job = *jobs_.front();
      held_ -= job.text.size();
      if (job.state == Job::State::kWaiting) job.state = Job::State::kTaken;
      jobs_.pop_front();
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      std::shared_ptr<Job> job = std::move(waiting_.front());
      waiting_.pop_front();
      if (job->state != Job::State::kWaiting) continue;
      job->state = Job::State::kWorking;
      lock.unlock();
      bool made = true;
      try {
        job->analyzer->for_each_term(
            job->text, [&](std::string_view term, std::size_t start, std::size_t end) {
              job->tokens.push_back({static_cast<std::uint32_t>(job->terms.size()),
                                     static_cast<std::uint32_t>(term.size()),
                                     static_cast<std::uint32_t>(start),
                                     static_cast<std::uint32_t>(end)});
              job->terms.append(term);
            });
        count_pairs(*job);
      } catch (...) {
        // Whatever it was, the tokenizer meets it again and answers for it.
        made = false;
        job->tokens = {};
        job->terms = {};
        job->pairs = {};
      }
      lock.lock();
      job->state = made ? Job::State::kDone : Job::State::kFailed;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a job is waiting, or the workers stop
  std::condition_variable done_;  // a job is done
  std::shared_ptr<const EnglishAnalyzer> analyzer_;
  std::deque<std::shared_ptr<Job>> jobs_;     // as named, not yet taken
  std::deque<std::shared_ptr<Job>> waiting_;  // as named, not yet begun
  std::size_t held_ = 0;
  std::int64_t found_ = 0;
  bool stopping_ = false;
  pid_t started_by_ = 0;
  std::vector<std::thread> workers_;
};

// What one connection's registrations share. FTS5 reports only "error in
// tokenizer constructor" when a table's tokenizer cannot be made, so the
// reason is kept here for wordmill_error() to give. Once word files are
// refused they stay refused: a program that opens databases of others turns
// them off, and nothing those databases hold may turn them on again.
class Connection {
 public:
  void refuse_word_files() { word_files_refused_ = true; }
  WordFiles word_files() const {
    return word_files_refused_ ? WordFiles::kRefuse : WordFiles::kRead;
  }
  void set_error(std::string message) {
    const std::lock_guard lock(mutex_);
    error_ = std::move(message);
  }
  std::string error() const {
    const std::lock_guard lock(mutex_);
    return error_;
  }
  WordRecorder& words() { return words_; }
  Ahead& ahead() { return ahead_; }

 private:
  WordRecorder words_;
  Ahead ahead_;
  mutable std::mutex mutex_;
  std::string error_;
  std::atomic<bool> word_files_refused_ = false;
};

using SharedConnection = std::shared_ptr<Connection>;

using TokenCallback = int (*)(void* context, int flags, const char* token, int size, int start,
                              int end);

// Carries a non-zero xToken result out of EnglishAnalyzer::for_each_term.
struct TokenRefused {
  int code;
};

// One per FTS5 table and connection. The analyzer is immutable, so SQLite may
// call tokenize from any thread its threading mode allows.
class Tokenizer {
 public:
  Tokenizer(EnglishAnalyzerOptions options, SharedConnection connection)
      : analyzer_(std::make_shared<const EnglishAnalyzer>(std::move(options))),
        connection_(std::move(connection)) {}

  const std::shared_ptr<const EnglishAnalyzer>& analyzer() const { return analyzer_; }

  int tokenize(void* context, int flags, std::string_view text, TokenCallback on_token) const {
    if ((flags & FTS5_TOKENIZE_QUERY) != 0 && text.starts_with(kVerbatimMarker)) {
      const std::string_view term = text.substr(1);
      if (term.empty()) return SQLITE_OK;
      return on_token(context, 0, term.data(), static_cast<int>(term.size()), 0,
                      static_cast<int>(text.size()));
    }
    const EnglishAnalyzer& analyzer = *analyzer_;
    try {
      WordRecorder& words = connection_->words();
      std::shared_ptr<const Ahead::Job> ahead;
      if (flags == FTS5_TOKENIZE_DOCUMENT) ahead = connection_->ahead().take(&analyzer, text);
      // Calls `on_term(term, start, end)` for each term of the text.
      const auto each_term = [&](const auto& on_term) {
        if (ahead != nullptr) {
          const char* terms = ahead->terms.data();
          for (const Ahead::Token& token : ahead->tokens) {
            on_term(std::string_view(terms + token.term, token.size), token.start, token.end);
          }
          return;
        }
        analyzer.for_each_term(text, on_term);
      };
      if (flags == FTS5_TOKENIZE_DOCUMENT && words.recording()) {
        words.with_recording(analyzer, [&](const auto& record, const auto& record_counted) {
          if (ahead != nullptr) {
            for (const Ahead::Token& token : ahead->tokens) {
              const int code = on_token(context, 0, ahead->terms.data() + token.term,
                                        static_cast<int>(token.size), static_cast<int>(token.start),
                                        static_cast<int>(token.end));
              if (code != SQLITE_OK) throw TokenRefused{code};
            }
            for (const Ahead::Pair& pair : ahead->pairs) {
              const Ahead::Token& token = ahead->tokens[pair.token];
              record_counted(ahead->term(token), ahead->surface(token), pair.hash, pair.count);
            }
            return;
          }
          each_term([&](std::string_view term, std::size_t start, std::size_t end) {
            const int code = on_token(context, 0, term.data(), static_cast<int>(term.size()),
                                      static_cast<int>(start), static_cast<int>(end));
            if (code != SQLITE_OK) throw TokenRefused{code};
            record(term, text.substr(start, end - start));
          });
        });
        return SQLITE_OK;
      }
      each_term([&](std::string_view term, std::size_t start, std::size_t end) {
        const int code = on_token(context, 0, term.data(), static_cast<int>(term.size()),
                                  static_cast<int>(start), static_cast<int>(end));
        if (code != SQLITE_OK) throw TokenRefused{code};
      });
    } catch (const TokenRefused& refused) {
      return refused.code;
    } catch (const std::length_error&) {
      return SQLITE_TOOBIG;
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    } catch (...) {
      return SQLITE_ERROR;
    }
    return SQLITE_OK;
  }

 private:
  // Shared with the workers that analyze texts ahead (see Ahead).
  std::shared_ptr<const EnglishAnalyzer> analyzer_;
  SharedConnection connection_;
};

int create_tokenizer(void* user_data, const char** arguments, int count, Fts5Tokenizer** out) {
  const SharedConnection& shared = *static_cast<SharedConnection*>(user_data);
  Connection& connection = *shared;
  *out = nullptr;
  try {
    const std::vector<std::string_view> words(arguments, arguments + count);
    auto tokenizer =
        std::make_unique<Tokenizer>(tokenizer_options(words, connection.word_files()), shared);
    connection.ahead().set_analyzer(tokenizer->analyzer());
    *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
    connection.set_error({});
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& error) {
    connection.set_error(error.what());
  } catch (...) {
    connection.set_error("wordmill: the tokenizer could not be made");
  }
  return SQLITE_ERROR;
}

void delete_tokenizer(Fts5Tokenizer* tokenizer) { delete reinterpret_cast<Tokenizer*>(tokenizer); }

int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
             TokenCallback on_token) {
  const std::string_view input = size > 0 ? std::string_view(text, size) : std::string_view();
  return reinterpret_cast<const Tokenizer*>(tokenizer)->tokenize(context, flags, input, on_token);
}

void release_connection(void* user_data) { delete static_cast<SharedConnection*>(user_data); }

void wordmill_error(sqlite3_context* context, int, sqlite3_value**) {
  const Connection& connection = **static_cast<SharedConnection*>(sqlite3_user_data(context));
  const std::string error = connection.error();
  if (error.empty()) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_text(context, error.data(), static_cast<int>(error.size()), SQLITE_TRANSIENT);
  }
}

void wordmill_read_no_files(sqlite3_context* context, int, sqlite3_value**) {
  (**static_cast<SharedConnection*>(sqlite3_user_data(context))).refuse_word_files();
  sqlite3_result_null(context);
}

// wordmill_unzip(stored): the text of a document as the index stores it,
// whole. A text is stored as zlib's format of its UTF-8 (a blob), or as
// itself where that would not be smaller; the view FTS5 reads its content
// from calls this, so snippets and the removal of a row see the plain text.
// Bytes that do not inflate (a file changed or damaged) are an error that
// names them, never a text read past its end; what inflates is bounded by
// the longest value this connection takes.
void wordmill_unzip(sqlite3_context* context, int, sqlite3_value** arguments) {
  sqlite3_value* stored = arguments[0];
  if (sqlite3_value_type(stored) != SQLITE_BLOB) {
    sqlite3_result_value(context, stored);
    return;
  }
  const int size = sqlite3_value_bytes(stored);
  const auto* data = static_cast<const Bytef*>(sqlite3_value_blob(stored));
  const auto most = static_cast<std::size_t>(
      sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    sqlite3_result_error_nomem(context);
    return;
  }
  std::string text;
  int code = Z_OK;
  bool too_long = false;
  try {
    // Text compresses to about a third: room for that, grown as needed.
    text.resize(std::min<std::size_t>(std::max<std::size_t>(64, std::size_t(size) * 4), most));
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::size_t done = 0;
    while (true) {
      stream.next_out = reinterpret_cast<Bytef*>(text.data() + done);
      stream.avail_out = static_cast<uInt>(text.size() - done);
      code = inflate(&stream, Z_NO_FLUSH);
      done = text.size() - stream.avail_out;
      if (code != Z_OK || stream.avail_out != 0) break;
      if (text.size() >= most) {
        too_long = true;
        break;
      }
      text.resize(std::min(text.size() * 2, most));
    }
    text.resize(done);
  } catch (const std::bad_alloc&) {
    inflateEnd(&stream);
    sqlite3_result_error_nomem(context);
    return;
  }
  const char* reason = stream.msg;  // a static string of zlib's
  inflateEnd(&stream);
  if (too_long || code != Z_STREAM_END || stream.avail_in != 0) {
    std::string message = "wordmill: a stored text is corrupt: ";
    if (too_long) {
      message += "it inflates to more than the longest value";
    } else if (reason != nullptr) {
      message += reason;
    } else {
      message += code == Z_STREAM_END ? "bytes follow its end" : "its bytes end too soon";
    }
    sqlite3_result_error(context, message.data(), static_cast<int>(message.size()));
    return;
  }
  sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// wordmill_words(command): 'add' records the surface words of the documents
// FTS5 tokenizes from now on as added, 'remove' as taken away, 'off' stops
// recording; 'write' adds what was recorded to the table wordmill_words,
// 'drop' forgets it (the transaction it belonged to is gone), and both stop
// recording.
void wordmill_words(sqlite3_context* context, int, sqlite3_value** arguments) {
  WordRecorder& words = (**static_cast<SharedConnection*>(sqlite3_user_data(context))).words();
  const unsigned char* raw = sqlite3_value_text(arguments[0]);
  const std::string_view command =
      raw == nullptr ? std::string_view() : reinterpret_cast<const char*>(raw);
  try {
    if (command == "add") {
      words.set_sign(1);
    } else if (command == "remove") {
      words.set_sign(-1);
    } else if (command == "off") {
      words.set_sign(0);
    } else if (command == "drop") {
      words.drop();
    } else if (command == "write") {
      const int code = words.write(sqlite3_context_db_handle(context));
      if (code != SQLITE_OK) {
        sqlite3_result_error_code(context, code);
        return;
      }
    } else {
      sqlite3_result_error(context, "wordmill_words: unknown command", -1);
      return;
    }
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_null(context);
}

// wordmill_ahead(text, ...): names the texts of rows about to be inserted,
// in the order they will be, so that they are analyzed on other threads
// meanwhile (see Ahead). With no argument it forgets those named and gives
// the number of texts tokenized since it last did that were found named.
void wordmill_ahead(sqlite3_context* context, int count, sqlite3_value** arguments) {
  Ahead& ahead = (**static_cast<SharedConnection*>(sqlite3_user_data(context))).ahead();
  if (count == 0) {
    sqlite3_result_int64(context, ahead.clear());
    return;
  }
  try {
    std::vector<std::string_view> texts;
    for (int i = 0; i < count; ++i) {
      if (sqlite3_value_type(arguments[i]) != SQLITE_TEXT) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[i]));
      if (text == nullptr) continue;
      texts.emplace_back(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[i])));
    }
    ahead.submit(texts);
  } catch (const std::bad_alloc&) {
    // Nothing is lost: a text not named is analyzed when it is inserted.
  } catch (const std::system_error&) {
    // No thread could be started: the same.
  }
  sqlite3_result_null(context);
}

// ---------------------------------------------------------------- top hits
//
// wordmill_top(table, name, count, phrases, first, content, weight...),
// called once in a query `SELECT wordmill_top(...) FROM table WHERE table
// MATCH ? LIMIT 1` whose expression is phrases joined by OR (`name` is the
// table's name; `phrases` the text of each phrase of the expression, one a
// line, or NULL; `content` the table holding each row's id and body): the
// best
// `count` matches, in the order that bm25(table, weight...) gives them, ties
// by rowid, each with bm25's score to the bit. The result is a blob, its
// numbers in the machine's order: the number of phrases and of the table's
// rows, the rows each phrase matches and the number of hits (an int64
// each), then for each hit its rowid (int64), score (double) and the
// phrases it holds, a bit a phrase (phrase i in bit i % 8 of byte i / 8), so
// that its snippet can be made by a match of those alone. With `first` an
// integer, the snippets of the hits from the first-th on follow, each its
// size (int64) and bytes, when they can be made here (see make_snippet).
//
// bm25 scores every match, and most of that time goes into reading each
// match's length (a lookup in the docsize table). Here each phrase's matches
// are read once, which gives bm25's document counts too, and a match's score
// is bounded from above by taking its length to be as short as its own
// instances allow (a score only falls as the length grows). Matches are taken
// by that bound, highest first, and only those whose bound reaches the worst
// of the best `count` so far have their length read and are scored: once a
// bound falls below it, no match left can enter. Every step of the arithmetic
// is bm25's, in its order, so that a score is the very double bm25 gives (the
// file is built without contracting a multiply and an add into one rounding),
// and rounding keeps each step monotonic, so a bound is never below its score.
//
// Once every length is kept on the connection, each phrase's matches are
// scored once, phrase by phrase, and kept with their scores under the
// phrase's text (see ScoreCache): a search of phrases searched for before,
// with nothing changed since, reads none of FTS5's lists, and sums each
// match's kept scores in phrase order, which is bm25's sum to the bit.

// bm25's constants, and its arithmetic for one phrase, in its order.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

double bm25_term(double idf, double frequency, double length, double average) {
  return idf * ((frequency * (kK1 + 1.0)) / (frequency + kK1 * (1 - kB + kB * length / average)));
}

// One phrase's instances in one row: their weights summed, and how many.
struct Posting {
  sqlite3_int64 rowid;
  double frequency;
  int instances;
};

struct PhraseReading {
  const std::vector<double>* weights;
  std::vector<Posting>* postings;
};

int read_posting(const Fts5ExtensionApi* api, Fts5Context* fts, void* data) {
  auto& reading = *static_cast<PhraseReading*>(data);
  Fts5PhraseIter iterator;
  int column = 0;
  int offset = 0;
  const int code = api->xPhraseFirst(fts, 0, &iterator, &column, &offset);
  if (code != SQLITE_OK) return code;
  const std::vector<double>& weights = *reading.weights;
  double frequency = 0.0;
  int instances = 0;
  for (; column >= 0; api->xPhraseNext(fts, &iterator, &column, &offset)) {
    frequency += static_cast<std::size_t>(column) < weights.size() ? weights[column] : 1.0;
    ++instances;
  }
  reading.postings->push_back({api->xRowid(fts), frequency, instances});
  return SQLITE_OK;
}

// A match: its rowid, the bound of its score, and its phrases' frequencies
// (in phrase order) at [begin, end) of a shared list.
struct Match {
  double bound;
  sqlite3_int64 rowid;
  std::size_t begin;
  std::size_t end;
};

// SQLite's variable-length integer, as FTS5 writes a row's column sizes.
std::uint64_t read_varint(const unsigned char*& at, const unsigned char* end) {
  std::uint64_t value = 0;
  for (int byte = 0; byte < 9 && at < end; ++byte) {
    const unsigned char c = *at++;
    if (byte == 8) return (value << 8) | c;
    value = (value << 7) | (c & 0x7fU);
    if ((c & 0x80U) == 0) return value;
  }
  return value;
}

// The sum of the column sizes FTS5 keeps for a row, as xColumnSize(-1)
// gives bm25 (FTS5 adds them into an int).
int row_length(const void* data, int bytes) {
  const auto* at = static_cast<const unsigned char*>(data);
  const unsigned char* end = at + bytes;
  int tokens = 0;
  while (at != nullptr && at < end) tokens += static_cast<int>(read_varint(at, end));
  return tokens;
}

std::string docsize_table(std::string_view table) {
  std::string name = "\"";
  for (const char c : table) name.append(c == '"' ? 2 : 1, c);
  return name + "_docsize\"";
}

// Every row's length, kept on a connection from search to search while the
// database stays as it was: read only outside a transaction, and kept only
// while no connection has committed (the pager's data version) and this one
// has changed no row (sqlite3_total_changes64), so that it is always the
// lengths of the rows a search sees. A search looks its matches' lengths up
// one by one until those lookups, since the database last changed, come to a
// sixteenth of the rows; then it reads the whole table once, at about the
// cost of a quarter of the rows looked up, and the searches after it look up
// nothing. Sooner than the lookups alone would pay for: the kept lengths let
// the phrases' scored matches be kept too (ScoreCache), which saves a search
// of common words most of its time. On 54,000 paragraphs, searches of 8
// words on a new connection take the kept way after 8 searches rather than
// 38, and the first 60 take 55 ms rather than 75.
class LengthCache {
 public:
  // Whether the kept lengths answer for `table` now: it forgets them when
  // they may not, and reads them when lookups have paid for it.
  void prepare(sqlite3* db, std::string_view table, sqlite3_int64 rows) {
    usable_ = false;
    if (sqlite3_get_autocommit(db) == 0) return;
    // The pager's count of changes to the file, by any connection: what
    // PRAGMA data_version gives and this connection's commits too, without
    // a statement to prepare (which costs a tenth of a short search).
    unsigned int counted = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &counted) != SQLITE_OK) {
      return;
    }
    const auto version = static_cast<sqlite3_int64>(counted);
    const sqlite3_int64 changes = sqlite3_total_changes64(db);
    if (version != version_ || changes != changes_ || table != table_) {
      version_ = version;
      changes_ = changes;
      table_ = table;
      ids_.clear();
      lengths_.clear();
      loaded_ = false;
      looked_ = 0;
      ++generation_;
    }
    usable_ = true;
    if (!loaded_ && rows > 0 && rows <= kMostRows &&
        looked_ >= static_cast<std::uint64_t>(rows) / 16) {
      load(db);
    }
  }

  // The row's length when it is kept, else -1.
  int length(sqlite3_int64 rowid) const {
    if (!usable_ || !loaded_) return -1;
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), rowid);
    return at != ids_.end() && *at == rowid ? lengths_[at - ids_.begin()] : -1;
  }

  void looked_up(std::uint64_t count) {
    if (usable_) looked_ += count;
  }

  // Whether every row's length is kept and answers now.
  bool loaded() const { return usable_ && loaded_; }

  // Moves on whenever what was kept is dropped: what was made from the
  // lengths, and the counts beside them, is kept under it.
  std::uint64_t generation() const { return generation_; }

 private:
  // Beyond this many rows the lengths are not kept (12 bytes a row).
  static constexpr sqlite3_int64 kMostRows = sqlite3_int64{1} << 22;

  void load(sqlite3* db) {
    const std::string sql = "SELECT id, sz FROM " + docsize_table(table_) + " ORDER BY id";
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
      ids_.push_back(sqlite3_column_int64(statement, 0));
      lengths_.push_back(
          row_length(sqlite3_column_blob(statement, 1), sqlite3_column_bytes(statement, 1)));
      code = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    loaded_ = code == SQLITE_DONE;
    if (!loaded_) {
      ids_.clear();
      lengths_.clear();
    }
  }

  bool usable_ = false;
  sqlite3_int64 version_ = -1;
  sqlite3_int64 changes_ = -1;
  std::string table_;
  std::vector<sqlite3_int64> ids_;
  std::vector<int> lengths_;
  bool loaded_ = false;
  std::uint64_t looked_ = 0;
  std::uint64_t generation_ = 0;
};

// The tokens of a row, every column together: what xColumnSize(-1) gives
// bm25, from the connection's kept lengths or the table FTS5 keeps them in.
class RowLengths {
 public:
  // The lookup is prepared at the first length not kept: a search whose
  // lengths are all kept prepares nothing.
  RowLengths(sqlite3* db, std::string_view table, LengthCache& cache)
      : db_(db), cache_(cache), sql_("SELECT sz FROM " + docsize_table(table) + " WHERE id = ?") {}
  RowLengths(const RowLengths&) = delete;
  RowLengths& operator=(const RowLengths&) = delete;
  ~RowLengths() {
    cache_.looked_up(looked_);
    sqlite3_finalize(statement_);
  }

  int code() const { return code_; }

  // The row's length; 0 with code() set when it cannot be read.
  double length(sqlite3_int64 rowid) {
    const int kept = cache_.length(rowid);
    if (kept >= 0) return static_cast<double>(kept);
    if (statement_ == nullptr) {
      code_ = sqlite3_prepare_v2(db_, sql_.c_str(), -1, &statement_, nullptr);
      if (code_ != SQLITE_OK) return 0.0;
    }
    ++looked_;
    sqlite3_bind_int64(statement_, 1, rowid);
    const int step = sqlite3_step(statement_);
    int tokens = 0;
    if (step == SQLITE_ROW) {
      tokens = row_length(sqlite3_column_blob(statement_, 0), sqlite3_column_bytes(statement_, 0));
    } else {
      code_ = step == SQLITE_DONE ? SQLITE_CORRUPT : sqlite3_errcode(db_);
    }
    sqlite3_reset(statement_);
    return static_cast<double>(tokens);
  }

 private:
  sqlite3* db_;
  LengthCache& cache_;
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
  std::uint64_t looked_ = 0;
};

struct Scored {
  double score;
  sqlite3_int64 rowid;
  const Match* match;
};

// Ahead in a result: the higher score, then the lower rowid.
bool ahead(const Scored& left, const Scored& right) {
  return left.score > right.score || (left.score == right.score && left.rowid < right.rowid);
}

// What top_hits found: the best, in order, and what their matches hold;
// kept on the connection from search to search, so that its lists are not
// allocated (and their pages faulted in) again for each.
struct TopHits {
  sqlite3_int64 rows = 0;
  std::vector<sqlite3_int64> hits;  // of each phrase
  std::vector<Scored> best;
  // Of each of the best, the phrases it holds: a bit a phrase.
  std::vector<unsigned char> held;
  std::vector<Match> matches;
  // The matches of a search of kept phrases, and their scores.
  std::vector<sqlite3_int64> rowids;
  std::vector<double> sums;
  std::vector<std::pair<std::size_t, double>> frequencies;
  std::vector<std::vector<Posting>> postings;  // of each phrase
  std::vector<int> shortest;                   // of each match
  // For rowids up to a few times the rows (and below 2^24, 64 MiB of it),
  // each rowid's place in `matches` (-1 for none), all -1 between searches.
  std::vector<std::int32_t> place;

  void clear(std::size_t phrases) {
    hits.clear();
    best.clear();
    held.clear();
    matches.clear();
    frequencies.clear();
    shortest.clear();
    if (postings.size() < phrases) postings.resize(phrases);
    for (auto& list : postings) list.clear();
  }
};

// One phrase's matches in rowid order, each with the share of its row's
// bm25 score the phrase gives: bm25_term of the row's frequency of it and
// the row's length, with the phrase's idf and the average length.
struct ScoredPhrase {
  std::vector<sqlite3_int64> rowids;
  std::vector<double> scores;
};

// The scored matches of the phrases searched for, kept on a connection from
// search to search under the generation of its kept lengths: every number
// in them (the rows, each phrase's matches and idf, the lengths and their
// average) holds while the lengths do, and they are dropped with them. A
// search of phrases kept reads no list of FTS5's: the reading of a common
// word's matches is most of a search's time. The kept matches are bounded
// (16 bytes each); once three quarters of that is used, the next search
// starts them again.
class ScoreCache {
 public:
  // Forgets what was kept under another generation or other weights.
  void follow(std::uint64_t generation, const std::vector<double>& weights) {
    if (generation != generation_ || weights != weights_ || kept_ > kMostKept / 4 * 3) {
      phrases_.clear();
      kept_ = 0;
      generation_ = generation;
      weights_ = weights;
    }
  }

  const ScoredPhrase* find(const std::string& key) const {
    const auto found = phrases_.find(key);
    return found == phrases_.end() ? nullptr : &found->second;
  }

  // Keeps `phrase` under `key` when there is room, and gives where it is
  // kept; else nullptr, and the caller keeps it for the one search.
  const ScoredPhrase* keep(const std::string& key, ScoredPhrase&& phrase) {
    if (kept_ + phrase.rowids.size() > kMostKept) return nullptr;
    kept_ += phrase.rowids.size();
    return &(phrases_[key] = std::move(phrase));
  }

 private:
  static constexpr std::size_t kMostKept = std::size_t{1} << 21;  // 32 MiB

  std::unordered_map<std::string, ScoredPhrase> phrases_;
  std::size_t kept_ = 0;
  std::uint64_t generation_ = ~std::uint64_t{0};
  std::vector<double> weights_;
};

// The connection's kept lengths, scored matches and lists.
struct TopState {
  LengthCache lengths;
  ScoreCache scores;
  TopHits found;
};

void delete_top_state(void* state) { delete static_cast<TopState*>(state); }

// The matches, each with its phrases' frequencies in phrase order, as bm25
// sums them, and a row's fewest tokens: by each rowid's place where the
// rowids are dense, a pass over the postings to count, one to fill.
void group_by_place(TopHits& found, std::size_t phrases, sqlite3_int64 largest) {
  auto& place = found.place;
  if (place.size() <= static_cast<std::size_t>(largest)) {
    place.resize(static_cast<std::size_t>(largest) + 1, -1);
  }
  auto& matches = found.matches;
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    for (const Posting& posting : found.postings[phrase]) {
      std::int32_t& at = place[static_cast<std::size_t>(posting.rowid)];
      if (at < 0) {
        at = static_cast<std::int32_t>(matches.size());
        matches.push_back({0.0, posting.rowid, 0, 0});
        found.shortest.push_back(0);
      }
      ++matches[at].end;  // counts for now
      found.shortest[at] = std::max(found.shortest[at], posting.instances);
    }
  }
  std::size_t begin = 0;
  for (Match& match : matches) {
    match.begin = begin;
    begin += match.end;
    match.end = match.begin;  // where the next one goes, for now
  }
  found.frequencies.resize(begin);
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    for (const Posting& posting : found.postings[phrase]) {
      Match& match = matches[place[static_cast<std::size_t>(posting.rowid)]];
      found.frequencies[match.end++] = {phrase, posting.frequency};
    }
  }
  for (const Match& match : matches) place[static_cast<std::size_t>(match.rowid)] = -1;
}

// The same by merging the phrases' lists (each in rowid order), for rowids
// too sparse for places.
void group_by_merge(TopHits& found, std::size_t phrases) {
  using Head = std::pair<sqlite3_int64, std::size_t>;  // rowid, phrase
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::size_t> next(phrases, 0);
  const auto& postings = found.postings;
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    if (!postings[phrase].empty()) heads.emplace(postings[phrase][0].rowid, phrase);
  }
  while (!heads.empty()) {
    const sqlite3_int64 rowid = heads.top().first;
    Match match{0.0, rowid, found.frequencies.size(), 0};
    int shortest = 0;
    while (!heads.empty() && heads.top().first == rowid) {
      const std::size_t phrase = heads.top().second;
      heads.pop();
      const Posting& posting = postings[phrase][next[phrase]];
      found.frequencies.emplace_back(phrase, posting.frequency);
      shortest = std::max(shortest, posting.instances);
      if (++next[phrase] < postings[phrase].size()) {
        heads.emplace(postings[phrase][next[phrase]].rowid, phrase);
      }
    }
    match.end = found.frequencies.size();
    found.matches.push_back(match);
    found.shortest.push_back(shortest);
  }
}

// The table's rows and their average length in tokens, as bm25 takes them.
int read_table_size(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_int64& rows,
                    double& average) {
  sqlite3_int64 tokens = 0;
  int code = api->xRowCount(fts, &rows);
  if (code == SQLITE_OK) code = api->xColumnTotalSize(fts, -1, &tokens);
  if (code == SQLITE_OK) average = static_cast<double>(tokens) / static_cast<double>(rows);
  return code;
}

int top_hits(const Fts5ExtensionApi* api, Fts5Context* fts, RowLengths& lengths,
             std::uint64_t wanted, const std::vector<double>& weights, TopHits& found) {
  const int phrases = api->xPhraseCount(fts);
  double average = 0;
  int code = read_table_size(api, fts, found.rows, average);
  if (code != SQLITE_OK) return code;
  const sqlite3_int64 rows = found.rows;
  const auto phrase_count = static_cast<std::size_t>(phrases);
  found.clear(phrase_count);
  auto& postings = found.postings;
  std::vector<double> idf(phrase_count);
  sqlite3_int64 largest = 0;
  for (std::size_t phrase = 0; phrase < phrase_count; ++phrase) {
    PhraseReading reading{&weights, &postings[phrase]};
    code = api->xQueryPhrase(fts, static_cast<int>(phrase), &reading, read_posting);
    if (code != SQLITE_OK) return code;
    const auto hits = static_cast<sqlite3_int64>(postings[phrase].size());
    found.hits.push_back(hits);
    if (hits > 0) largest = std::max(largest, postings[phrase].back().rowid);
    double value = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (value <= 0.0) value = 1e-6;
    idf[phrase] = value;
  }
  bool negative = false;
  for (std::size_t phrase = 0; phrase < phrase_count && !negative; ++phrase) {
    negative = !postings[phrase].empty() && postings[phrase].front().rowid < 0;
  }
  if (!negative && largest <= 4 * rows + 4096 && largest < (sqlite3_int64{1} << 24)) {
    group_by_place(found, phrase_count, largest);
  } else {
    group_by_merge(found, phrase_count);
  }
  auto& frequencies = found.frequencies;
  auto& matches = found.matches;
  for (std::size_t number = 0; number < matches.size(); ++number) {
    Match& match = matches[number];
    // The row holds at least this many tokens.
    const auto shortest = static_cast<double>(found.shortest[number]);
    for (std::size_t at = match.begin; at < match.end; ++at) {
      const auto& [phrase, frequency] = frequencies[at];
      match.bound += bm25_term(idf[phrase], frequency, shortest, average);
    }
  }
  const auto lower_bound = [](const Match& left, const Match& right) {
    return left.bound < right.bound;
  };
  std::make_heap(matches.begin(), matches.end(), lower_bound);
  const std::size_t count = std::min<std::uint64_t>(wanted, matches.size());
  // The best so far, the last of them on top. The matches taken stay at
  // the end of the list, where pop_heap puts them.
  auto& best = found.best;
  if (count == 0) return SQLITE_OK;
  best.reserve(count);
  for (auto end = matches.end(); end != matches.begin(); --end) {
    const Match& match = matches.front();
    // A bound equal to the last one's score may still tie it with a lower rowid.
    if (best.size() == count && match.bound < best.front().score) break;
    const double length = lengths.length(match.rowid);
    if (lengths.code() != SQLITE_OK) return lengths.code();
    std::pop_heap(matches.begin(), end, lower_bound);
    Scored scored{0.0, end[-1].rowid, &end[-1]};
    for (std::size_t at = scored.match->begin; at < scored.match->end; ++at) {
      const auto& [phrase, frequency] = frequencies[at];
      scored.score += bm25_term(idf[phrase], frequency, length, average);
    }
    if (best.size() < count) {
      best.push_back(scored);
      std::push_heap(best.begin(), best.end(), ahead);
    } else if (ahead(scored, best.front())) {
      std::pop_heap(best.begin(), best.end(), ahead);
      best.back() = scored;
      std::push_heap(best.begin(), best.end(), ahead);
    }
  }
  std::sort_heap(best.begin(), best.end(), ahead);
  const std::size_t mask = (phrase_count + 7) / 8;
  found.held.assign(best.size() * mask, 0);
  for (std::size_t number = 0; number < best.size(); ++number) {
    const Match& match = *best[number].match;
    for (std::size_t at = match.begin; at < match.end; ++at) {
      const std::size_t phrase = frequencies[at].first;
      found.held[number * mask + phrase / 8] |= static_cast<unsigned char>(1U << (phrase % 8));
    }
  }
  return SQLITE_OK;
}

// The phrases of `keys`, the texts of the expression's phrases one a line,
// when they are as many as the expression's and each has as many quoted
// strings (terms) as its phrase has tokens; else none. A phrase's text says
// all that it matches: its terms, and " *" for a prefix.
std::vector<std::string> phrase_keys(const Fts5ExtensionApi* api, Fts5Context* fts,
                                     std::string_view keys) {
  std::vector<std::string> found;
  const auto phrases = static_cast<std::size_t>(api->xPhraseCount(fts));
  std::size_t start = 0;
  while (start <= keys.size() && found.size() <= phrases) {
    std::size_t end = keys.find('\n', start);
    if (end == std::string_view::npos) end = keys.size();
    found.emplace_back(keys.substr(start, end - start));
    start = end + 1;
  }
  if (found.size() != phrases) return {};
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    const std::string& key = found[phrase];
    int strings = 0;
    for (std::size_t at = 0; at < key.size(); ++at) {
      if (key[at] != '"') continue;
      ++strings;
      // To the closing quote: a doubled one is a quote within.
      for (++at; at < key.size(); ++at) {
        if (key[at] != '"') continue;
        if (at + 1 < key.size() && key[at + 1] == '"') {
          ++at;
        } else {
          break;
        }
      }
    }
    if (strings != api->xPhraseSize(fts, static_cast<int>(phrase))) return {};
  }
  return found;
}

// top_hits from the scored matches of each phrase, kept or read now and
// kept: each match's score is summed, phrase by phrase in the phrase order
// bm25 sums them, and the best taken. Sets `done` when it could: the
// lengths must all be kept, and the rowids dense enough to be places.
int kept_top_hits(const Fts5ExtensionApi* api, Fts5Context* fts, RowLengths& lengths,
                  TopState& state, const std::vector<std::string>& keys, std::uint64_t wanted,
                  const std::vector<double>& weights, bool& done) {
  done = false;
  if (!state.lengths.loaded() || keys.empty()) return SQLITE_OK;
  TopHits& found = state.found;
  ScoreCache& cache = state.scores;
  cache.follow(state.lengths.generation(), weights);
  const std::size_t phrases = keys.size();
  double average = 0;
  int code = read_table_size(api, fts, found.rows, average);
  if (code != SQLITE_OK) return code;
  const sqlite3_int64 rows = found.rows;
  found.clear(phrases);
  // For the phrases not kept, where there is no room.
  std::vector<ScoredPhrase> unkept;
  unkept.reserve(phrases);
  std::vector<const ScoredPhrase*> scored(phrases, nullptr);
  const sqlite3_int64 most = std::min<sqlite3_int64>(4 * rows + 4096, (sqlite3_int64{1} << 24) - 1);
  sqlite3_int64 largest = 0;
  for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
    scored[phrase] = cache.find(keys[phrase]);
    if (scored[phrase] == nullptr) {
      std::vector<Posting>& postings = found.postings[phrase];
      PhraseReading reading{&weights, &postings};
      code = api->xQueryPhrase(fts, static_cast<int>(phrase), &reading, read_posting);
      if (code != SQLITE_OK) return code;
      const auto hits = static_cast<sqlite3_int64>(postings.size());
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      ScoredPhrase made;
      made.rowids.reserve(postings.size());
      made.scores.reserve(postings.size());
      for (const Posting& posting : postings) {
        const double length = lengths.length(posting.rowid);
        if (lengths.code() != SQLITE_OK) return lengths.code();
        made.rowids.push_back(posting.rowid);
        made.scores.push_back(bm25_term(idf, posting.frequency, length, average));
      }
      postings.clear();
      scored[phrase] = cache.keep(keys[phrase], std::move(made));
      if (scored[phrase] == nullptr) scored[phrase] = &unkept.emplace_back(std::move(made));
    }
    const ScoredPhrase& one = *scored[phrase];
    found.hits.push_back(static_cast<sqlite3_int64>(one.rowids.size()));
    if (one.rowids.empty()) continue;
    if (one.rowids.front() < 0 || one.rowids.back() > most) return SQLITE_OK;  // not places
    largest = std::max(largest, one.rowids.back());
  }
  done = true;
  auto& best = found.best;
  std::size_t count = 0;
  const auto offer = [&](double score, sqlite3_int64 rowid) {
    const Scored candidate{score, rowid, nullptr};
    if (best.size() < count) {
      best.push_back(candidate);
      std::push_heap(best.begin(), best.end(), ahead);
    } else if (ahead(candidate, best.front())) {
      std::pop_heap(best.begin(), best.end(), ahead);
      best.back() = candidate;
      std::push_heap(best.begin(), best.end(), ahead);
    }
  };
  if (phrases == 1) {
    // One phrase: a match's score is its share (0.0 plus it, as bm25 sums).
    const ScoredPhrase& one = *scored[0];
    count = std::min<std::uint64_t>(wanted, one.rowids.size());
    best.reserve(count);
    for (std::size_t at = 0; count != 0 && at < one.rowids.size(); ++at) {
      if (best.size() == count && one.scores[at] < best.front().score) continue;
      offer(one.scores[at], one.rowids[at]);
    }
  } else {
    auto& place = found.place;
    if (place.size() <= static_cast<std::size_t>(largest)) {
      place.resize(static_cast<std::size_t>(largest) + 1, -1);
    }
    // Each match's rowid and score, summed phrase by phrase from 0.0 as bm25
    // sums them (a phrase a row lacks adds 0.0 there, which changes nothing).
    auto& rowids = found.rowids;
    auto& sums = found.sums;
    rowids.clear();
    sums.clear();
    for (const ScoredPhrase* one : scored) {
      const std::size_t size = one->rowids.size();
      for (std::size_t at = 0; at < size; ++at) {
        const sqlite3_int64 rowid = one->rowids[at];
        std::int32_t& where = place[static_cast<std::size_t>(rowid)];
        if (where < 0) {
          where = static_cast<std::int32_t>(sums.size());
          rowids.push_back(rowid);
          sums.push_back(0.0);
        }
        sums[static_cast<std::size_t>(where)] += one->scores[at];
      }
    }
    count = std::min<std::uint64_t>(wanted, sums.size());
    best.reserve(count);
    for (std::size_t at = 0; at < sums.size(); ++at) {
      place[static_cast<std::size_t>(rowids[at])] = -1;
      // Below the worst of a full page: not ahead of it (most matches).
      if (count == 0 || (best.size() == count && sums[at] < best.front().score)) continue;
      offer(sums[at], rowids[at]);
    }
  }
  std::sort_heap(best.begin(), best.end(), ahead);
  const std::size_t mask = (phrases + 7) / 8;
  found.held.assign(best.size() * mask, 0);
  for (std::size_t number = 0; number < best.size(); ++number) {
    for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
      const auto& rowids = scored[phrase]->rowids;
      if (std::binary_search(rowids.begin(), rowids.end(), best[number].rowid)) {
        found.held[number * mask + phrase / 8] |= static_cast<unsigned char>(1U << (phrase % 8));
      }
    }
  }
  return SQLITE_OK;
}

// ---------------------------------------------------------------- snippets
//
// The snippet of a hit as FTS5's snippet(table, 0, '[', ']', '...', 12)
// gives it in a query of the whole expression (Index._matches), made from
// the row's body and the phrases' terms alone: FTS5's snippet needs a
// cursor on the row, and reaching a row of a common word's matches costs
// FTS5 a reading of its lists up to the row, most of a page's time. The
// instances are found by tokenizing the body as the index did (the table's
// own tokenizer), the window is chosen and the matches bracketed as FTS5
// does: the window of 12 tokens holding the most distinct phrases (1000
// for a phrase's first instance in it, 1 for any more), centred on them, or
// starting at a sentence (a token after whitespace after "." or ":", for
// 100 more, 120 at the start); overlapping instances bracketed as one.

constexpr std::string_view kSnippetOpen = "[";
constexpr std::string_view kSnippetClose = "]";
constexpr std::string_view kSnippetEllipsis = "...";
constexpr int kSnippetTokens = 12;

// One phrase of a snippet: its terms, the last a prefix when `prefix`.
struct SnippetPhrase {
  std::vector<std::string> terms;
  bool prefix = false;
};

// The phrases of the keys phrase_keys gave: each quoted string a term, as
// the expression gives it verbatim (after kVerbatimMarker). Empty when one
// is not: its tokens would be those of the tokenizer, not its text.
std::vector<SnippetPhrase> snippet_phrases(const std::vector<std::string>& keys) {
  std::vector<SnippetPhrase> phrases;
  for (const std::string& key : keys) {
    SnippetPhrase phrase;
    std::size_t at = 0;
    while (at < key.size()) {
      if (key[at] != '"') {
        ++at;
        continue;
      }
      std::string term;
      for (++at; at < key.size(); ++at) {
        if (key[at] == '"') {
          if (at + 1 < key.size() && key[at + 1] == '"') {
            ++at;
          } else {
            break;
          }
        }
        term += key[at];
      }
      ++at;
      if (term.size() < 2 || term[0] != kVerbatimMarker) return {};
      phrase.terms.push_back(term.substr(1));
    }
    if (phrase.terms.empty()) return {};
    phrase.prefix = key.ends_with(" *");
    phrases.push_back(std::move(phrase));
  }
  return phrases;
}

struct SnippetToken {
  std::string text;
  int start;
  int end;
};

int collect_token(void* context, int flags, const char* token, int size, int start, int end) {
  if ((flags & FTS5_TOKEN_COLOCATED) != 0) return SQLITE_OK;  // never, from this tokenizer
  static_cast<std::vector<SnippetToken>*>(context)->push_back(
      {std::string(token, static_cast<std::size_t>(size)), start, end});
  return SQLITE_OK;
}

// An instance of a phrase: its first token, and the phrase.
struct Instance {
  int offset;
  int phrase;
  int size;
};

// The snippet's score of the window of kSnippetTokens from `from`, and
// where a window centred on its instances starts (FTS5's arithmetic, in C's
// integer division).
int window_score(const std::vector<Instance>& instances, std::vector<unsigned char>& seen,
                 int tokens, int from, int* centred) {
  std::fill(seen.begin(), seen.end(), 0);
  const sqlite3_int64 end = sqlite3_int64{from} + kSnippetTokens;
  int score = 0;
  int first = -1;
  int last = 0;
  for (const Instance& instance : instances) {
    if (instance.offset < from || instance.offset >= end) continue;
    score += seen[static_cast<std::size_t>(instance.phrase)] != 0 ? 1 : 1000;
    seen[static_cast<std::size_t>(instance.phrase)] = 1;
    if (first < 0) first = instance.offset;
    last = instance.offset + instance.size;
  }
  if (centred != nullptr) {
    sqlite3_int64 start = first - (kSnippetTokens - (last - first)) / 2;
    if (start + kSnippetTokens > tokens) start = tokens - kSnippetTokens;
    if (start < 0) start = 0;
    *centred = static_cast<int>(start);
  }
  return score;
}

// Appends `size` bytes of `text` from `from`; a negative size, as FTS5's
// own appending takes it, the whole rest of the text.
void append_text(std::string& out, std::string_view text, int from, int size) {
  const auto start = static_cast<std::size_t>(from);
  if (start > text.size()) return;
  out.append(size < 0 ? text.substr(start) : text.substr(start, static_cast<std::size_t>(size)));
}

// The snippet of `text` tokenized into `tokens`, for `phrases`.
std::string make_snippet(std::string_view text, const std::vector<SnippetToken>& tokens,
                         const std::vector<SnippetPhrase>& phrases) {
  const int count = static_cast<int>(tokens.size());
  // Instances in the order of their first token, then of their phrase.
  std::vector<Instance> instances;
  for (int at = 0; at < count; ++at) {
    for (std::size_t number = 0; number < phrases.size(); ++number) {
      const SnippetPhrase& phrase = phrases[number];
      const auto size = static_cast<int>(phrase.terms.size());
      if (at + size > count) continue;
      bool found = true;
      for (int term = 0; term < size && found; ++term) {
        const std::string& token = tokens[static_cast<std::size_t>(at + term)].text;
        const std::string& wanted = phrase.terms[static_cast<std::size_t>(term)];
        found = phrase.prefix && term == size - 1 ? token.starts_with(wanted) : token == wanted;
      }
      if (found) instances.push_back({at, static_cast<int>(number), size});
    }
  }
  std::vector<int> sentences;
  for (int at = 0; at < count; ++at) {
    if (at == 0) {
      sentences.push_back(0);
      continue;
    }
    const int start = tokens[static_cast<std::size_t>(at)].start;
    int before = start - 1;
    char c = 0;
    for (; before >= 0; --before) {
      c = text[static_cast<std::size_t>(before)];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    if (before != start - 1 && (c == '.' || c == ':')) sentences.push_back(at);
  }
  std::vector<unsigned char> seen(phrases.size(), 0);
  int best_score = 0;
  int best_start = 0;
  for (const Instance& instance : instances) {
    int centred = 0;
    int score = window_score(instances, seen, count, instance.offset, &centred);
    if (score > best_score) {
      best_score = score;
      best_start = centred;
    }
    if (!sentences.empty() && count > kSnippetTokens) {
      std::size_t sentence = 0;
      while (sentence + 1 < sentences.size() && sentences[sentence + 1] <= instance.offset) {
        ++sentence;
      }
      const int from = sentences[sentence];
      if (from < instance.offset) {
        score = window_score(instances, seen, count, from, nullptr) + (from == 0 ? 120 : 100);
        if (score > best_score) {
          best_score = score;
          best_start = from;
        }
      }
    }
  }
  // The instances coalesced: those that overlap the one before as one.
  std::size_t next = 0;
  int match_start = -1;
  int match_end = -1;
  const auto advance = [&] {
    match_start = -1;
    match_end = -1;
    while (next < instances.size()) {
      const Instance& instance = instances[next];
      const int end = instance.offset - 1 + instance.size;
      if (match_start < 0) {
        match_start = instance.offset;
        match_end = end;
      } else if (instance.offset <= match_end) {
        match_end = std::max(match_end, end);
      } else {
        break;
      }
      ++next;
    }
  };
  advance();
  const int range_start = best_start;
  const int range_end = best_start + kSnippetTokens - 1;
  std::string out;
  if (best_start > 0) out.append(kSnippetEllipsis);
  while (match_start >= 0 && match_start < best_start) advance();
  int copied = 0;
  bool open = false;
  for (int at = 0; at < count; ++at) {
    const SnippetToken& token = tokens[static_cast<std::size_t>(at)];
    if (at < range_start || at > range_end) continue;
    if (range_start != 0 && at == range_start) copied = token.start;
    if (open && (at <= match_start || match_start < 0) && token.start > copied) {
      out.append(kSnippetClose);
      open = false;
    }
    if (at == match_start && !open) {
      append_text(out, text, copied, token.start - copied);
      out.append(kSnippetOpen);
      copied = token.start;
      open = true;
    }
    if (at == match_end) {
      if (!open) {
        out.append(kSnippetOpen);
        open = true;
      }
      append_text(out, text, copied, token.end - copied);
      copied = token.end;
      advance();
    }
    if (at == range_end) {
      if (open) {
        if (match_start >= 0 && at >= match_start) {
          append_text(out, text, copied, token.end - copied);
          copied = token.end;
        }
        out.append(kSnippetClose);
        open = false;
      }
      append_text(out, text, copied, token.end - copied);
      copied = token.end;
    }
  }
  if (open) out.append(kSnippetClose);
  if (range_end >= count - 1) {
    append_text(out, text, copied, static_cast<int>(text.size()) - copied);
  } else {
    out.append(kSnippetEllipsis);
  }
  return out;
}

// Appends the snippets of the hits from `first` on to `out`, each as its
// size (int64) and bytes, each hit's body read by `statement` (a body by
// its id); SQLite's result code, and in `error` the message of a body that
// could not be read (a stored text that is corrupt says so).
int append_snippets_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db,
                       sqlite3_stmt* statement, const std::vector<Scored>& best, std::size_t first,
                       const std::vector<SnippetPhrase>& phrases, std::string& out,
                       std::string& error) {
  std::vector<SnippetToken> tokens;
  for (std::size_t number = first; number < best.size(); ++number) {
    sqlite3_bind_int64(statement, 1, best[number].rowid);
    int code = sqlite3_step(statement);
    if (code != SQLITE_ROW) {
      if (code == SQLITE_DONE) return SQLITE_CORRUPT;
      error = sqlite3_errmsg(db);
      return code;
    }
    const auto* body = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const int size = sqlite3_column_bytes(statement, 0);
    const std::string_view text =
        body == nullptr ? std::string_view() : std::string_view(body, size);
    tokens.clear();
    code = api->xTokenize(fts, text.data(), static_cast<int>(text.size()), &tokens, collect_token);
    if (code != SQLITE_OK) return code;
    const std::string snippet = make_snippet(text, tokens, phrases);
    const auto length = static_cast<sqlite3_int64>(snippet.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(snippet);
    sqlite3_reset(statement);
  }
  return SQLITE_OK;
}

// append_snippets_of with the bodies read from `content` (the table's
// content, with columns id and body).
int append_snippets(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db,
                    std::string_view content, const std::vector<Scored>& best, std::size_t first,
                    const std::vector<SnippetPhrase>& phrases, std::string& out,
                    std::string& error) {
  std::string name = "\"";
  for (const char c : content) name.append(c == '"' ? 2 : 1, c);
  const std::string sql = "SELECT body FROM " + name + "\" WHERE id = ?";
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (code != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return code;
  }
  try {
    code = append_snippets_of(api, fts, db, statement, best, first, phrases, out, error);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  sqlite3_finalize(statement);
  return code;
}

void wordmill_top(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                  int count, sqlite3_value** arguments) {
  if (count < 5 || sqlite3_value_type(arguments[1]) != SQLITE_INTEGER ||
      sqlite3_value_int64(arguments[1]) < 0) {
    sqlite3_result_error(context,
                         "wordmill_top: wants a table name, a count, the phrases, the first "
                         "hit to make a snippet of, the content table and weights",
                         -1);
    return;
  }
  const unsigned char* name = sqlite3_value_text(arguments[0]);
  const auto wanted = static_cast<std::uint64_t>(sqlite3_value_int64(arguments[1]));
  const unsigned char* keys = sqlite3_value_text(arguments[2]);
  const bool snippets = sqlite3_value_type(arguments[3]) == SQLITE_INTEGER;
  const sqlite3_int64 page = sqlite3_value_int64(arguments[3]);
  const unsigned char* content = sqlite3_value_text(arguments[4]);
  try {
    std::vector<double> weights;
    for (int at = 5; at < count; ++at) weights.push_back(sqlite3_value_double(arguments[at]));
    sqlite3* db = sqlite3_context_db_handle(context);
    const std::string_view table = name == nullptr ? "" : reinterpret_cast<const char*>(name);
    sqlite3_int64 rows = 0;
    if (const int code = api->xRowCount(fts, &rows); code != SQLITE_OK) {
      sqlite3_result_error_code(context, code);
      return;
    }
    auto& state = *static_cast<TopState*>(api->xUserData(fts));
    state.lengths.prepare(db, table, rows);
    RowLengths lengths(db, table, state.lengths);
    if (lengths.code() != SQLITE_OK) {
      sqlite3_result_error_code(context, lengths.code());
      return;
    }
    TopHits& found = state.found;
    const std::vector<std::string> phrase_texts =
        keys == nullptr ? std::vector<std::string>()
                        : phrase_keys(api, fts, reinterpret_cast<const char*>(keys));
    bool done = false;
    int code = kept_top_hits(api, fts, lengths, state, phrase_texts, wanted, weights, done);
    if (code == SQLITE_OK && !done) code = top_hits(api, fts, lengths, wanted, weights, found);
    if (code != SQLITE_OK) {
      sqlite3_result_error_code(context, code);
      return;
    }
    const auto phrases = static_cast<sqlite3_int64>(api->xPhraseCount(fts));
    const auto mask = static_cast<std::size_t>((phrases + 7) / 8);
    const std::size_t size = sizeof(sqlite3_int64) + sizeof(double) + mask;
    const std::size_t head = sizeof phrases * (3 + found.hits.size());
    std::string out(head + found.best.size() * size, '\0');
    std::memcpy(out.data(), &phrases, sizeof phrases);
    const auto hits = static_cast<sqlite3_int64>(found.best.size());
    std::memcpy(out.data() + head - sizeof hits, &hits, sizeof hits);
    std::memcpy(out.data() + sizeof phrases, &found.rows, sizeof found.rows);
    std::memcpy(out.data() + 2 * sizeof phrases, found.hits.data(),
                found.hits.size() * sizeof phrases);
    char* at = out.data() + head;
    for (std::size_t number = 0; number < found.best.size(); ++number) {
      const Scored& scored = found.best[number];
      std::memcpy(at, &scored.rowid, sizeof scored.rowid);
      std::memcpy(at + sizeof scored.rowid, &scored.score, sizeof scored.score);
      if (mask != 0) {
        std::memcpy(at + sizeof scored.rowid + sizeof scored.score,
                    found.held.data() + number * mask, mask);
      }
      at += size;
    }
    if (snippets && page >= 0 && content != nullptr) {
      const std::vector<SnippetPhrase> terms = snippet_phrases(phrase_texts);
      if (!terms.empty()) {
        std::string error;
        const int made =
            append_snippets(api, fts, db, reinterpret_cast<const char*>(content), found.best,
                            static_cast<std::size_t>(page), terms, out, error);
        if (made != SQLITE_OK) {
          if (!error.empty()) {
            sqlite3_result_error(context, error.data(), static_cast<int>(error.size()));
          }
          sqlite3_result_error_code(context, made);
          return;
        }
      }
    }
    sqlite3_result_blob64(context, out.data(), out.size(), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    // Places may be left set midway; they are made again, all -1.
    static_cast<TopState*>(api->xUserData(fts))->found.place = {};
    sqlite3_result_error_nomem(context);
  }
}

// What reaching FTS5 gave: its API, or the SQLite error that stopped it.
struct Fts5Lookup {
  fts5_api* api = nullptr;
  int code = SQLITE_OK;
  std::string error;
};

// The error of the statement's last call on `db`, taken before the
// statement is finalized.
Fts5Lookup failed_lookup(sqlite3* db) { return {nullptr, sqlite3_errcode(db), sqlite3_errmsg(db)}; }

// The documented way to reach FTS5 from an extension. Preparing the
// statement reads the schema, so it fails for a file that is no database or
// a database that is locked too, with SQLite's own error; only a missing
// function fts5() means this SQLite has no FTS5, and that leaves the API null.
Fts5Lookup fts5_of(sqlite3* db) {
  constexpr std::string_view kNoFts5 = "no such function: fts5";
  Fts5Lookup lookup;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
    if (sqlite3_errmsg(db) != kNoFts5) lookup = failed_lookup(db);
  } else {
    sqlite3_bind_pointer(statement, 1, &lookup.api, "fts5_api_ptr", nullptr);
    const int code = sqlite3_step(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) lookup = failed_lookup(db);
  }
  sqlite3_finalize(statement);
  return lookup;
}

int register_all(sqlite3* db, char** error_message) {
  const Fts5Lookup lookup = fts5_of(db);
  if (lookup.code != SQLITE_OK) {
    *error_message = sqlite3_mprintf("wordmill: cannot reach FTS5: %s", lookup.error.c_str());
    return lookup.code;
  }
  fts5_api* fts5 = lookup.api;
  if (fts5 == nullptr || fts5->iVersion < 2) {
    *error_message = sqlite3_mprintf("wordmill: this SQLite has no FTS5 (version 2 or later)");
    return SQLITE_ERROR;
  }
  const auto connection = std::make_shared<Connection>();
  fts5_tokenizer methods{create_tokenizer, delete_tokenizer, tokenize};
  int code = fts5->xCreateTokenizer(fts5, "wordmill", new SharedConnection(connection), &methods,
                                    release_connection);
  if (code != SQLITE_OK) return code;
  code = fts5->xCreateFunction(fts5, "wordmill_top", new TopState, wordmill_top, delete_top_state);
  if (code != SQLITE_OK) return code;
  code = sqlite3_create_function_v2(db, "wordmill_error", 0, SQLITE_UTF8,
                                    new SharedConnection(connection), wordmill_error, nullptr,
                                    nullptr, release_connection);
  if (code != SQLITE_OK) return code;
  // Direct only: a view or trigger of a database's schema cannot call it.
  code =
      sqlite3_create_function_v2(db, "wordmill_read_no_files", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                 new SharedConnection(connection), wordmill_read_no_files, nullptr,
                                 nullptr, release_connection);
  if (code != SQLITE_OK) return code;
  // Innocuous: the index's own view calls it, whatever trusted_schema says.
  code = sqlite3_create_function_v2(db, "wordmill_unzip", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    wordmill_unzip, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return code;
  code = sqlite3_create_function_v2(db, "wordmill_words", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    new SharedConnection(connection), wordmill_words, nullptr,
                                    nullptr, release_connection);
  if (code != SQLITE_OK) return code;
  code = sqlite3_create_function_v2(db, "wordmill_ahead", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    new SharedConnection(connection), wordmill_ahead, nullptr,
                                    nullptr, release_connection);
  return code;
}

}  // namespace
}  // namespace wordmill::sqlite

extern "C" __attribute__((visibility("default"))) int sqlite3_wordmill_init(
    sqlite3* db, char** error_message, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  try {
    return wordmill::sqlite::register_all(db, error_message);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    return SQLITE_ERROR;
  }
}

// The entry point SQLite derives from the file name libwordmill_sqlite.so when
// `.load` names none: "sqlite3_" and the file name's letters after "lib".
extern "C" __attribute__((visibility("default"))) int sqlite3_wordmillsqlite_init(
    sqlite3* db, char** error_message, const sqlite3_api_routines* api) {
  return sqlite3_wordmill_init(db, error_message, api);
}
