// The engine road's JSON without a tree in between: a writer that puts a
// record's text out directly (the same bytes as dumpJson(record.toJson())),
// and a pull reader (the one the engine shares, common/json_pull.hpp, under
// the application's rules) that reads a reply straight into a record.
//
// The reader keeps the record readers' rules (json_io.hpp): the whole text
// must be one valid JSON value; a required key that is missing, null or of
// another type fails with TypeError; an optional key reads alike missing or
// null; unnamed keys are skipped (their syntax still checked); integers are
// taken only when they fit an int: anything larger or smaller fails instead
// of wrapping, and fractions or exponents are not integers. Numbers beyond
// the range of a double fail as the tree parser refuses them, and arrays and
// objects nested deeper than kMaxDepth fail with TypeError, whether read,
// skipped or checked by isValid.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/json_io.hpp"
#include "common/json_pull.hpp"

namespace zepo::game {

class TextWriter {
 public:
  // Room for a whole Boli match, so that writing a state allocates once;
  // small arguments ask for less.
  static constexpr size_t kStateCapacity = 8192;
  static constexpr size_t kSmallCapacity = 256;
  explicit TextWriter(size_t capacity = kStateCapacity) { out_.resize(capacity); }
  void beginObject() { sep(); put('{'); first_ = true; }
  void endObject() { put('}'); first_ = false; }
  void beginList() { sep(); put('['); first_ = true; }
  void endList() { put(']'); first_ = false; }
  // A key of the records (never needs escaping); the value follows.
  void key(std::string_view k) {
    sep();
    put('"');
    put(k);
    put(std::string_view("\":"));
    first_ = true;
  }
  void integer(std::int64_t v);
  void boolean(bool v) { sep(); put(v ? std::string_view("true") : std::string_view("false")); first_ = false; }
  void null() { sep(); put(std::string_view("null")); first_ = false; }
  // A value already written as JSON text.
  void raw(std::string_view json) { sep(); put(json); first_ = false; }
  // Escaped as dumpJson escapes; text that is not UTF-8 fails with TypeError.
  void string(std::string_view s);
  std::string_view text() const { return std::string_view(out_.data(), size_); }
  std::string take() {
    out_.resize(size_);
    size_ = 0;
    return std::move(out_);
  }

 private:
  void sep() {
    if (!first_) put(',');
    first_ = false;
  }
  // The text is out_'s first size_ bytes: writing a byte stays inline.
  void put(char c) {
    if (size_ == out_.size()) grow(1);
    out_[size_++] = c;
  }
  void put(std::string_view s) {
    if (out_.size() - size_ < s.size()) grow(s.size());
    s.copy(out_.data() + size_, s.size());
    size_ += s.size();
  }
  void grow(size_t n) { out_.resize(std::max(size_ + n, out_.size() * 2)); }
  std::string out_;
  size_t size_ = 0;
  bool first_ = true;
};

// The same writes building a tree (the payloads and drafts the application
// keeps as trees), so that each record has one writer for both: the record
// writers are templates over the writer, instantiated for TextWriter and
// TreeWriter. Keys stay in the order written.
class TreeWriter {
 public:
  // Most records (cards, plays, tricks) have two keys: room for them at once.
  void beginObject() {
    Json& object = place(Json::object());
    object.get_ref<Json::object_t&>().reserve(kObjectRoom);
    open_.push_back(&object);
  }
  void endObject() { open_.pop_back(); }
  void beginList() { open_.push_back(&place(Json::array())); }
  void endList() { open_.pop_back(); }
  void key(std::string_view k) { key_.assign(k); }
  void integer(std::int64_t v) { place(Json(v)); }
  void boolean(bool v) { place(Json(v)); }
  void null() { place(Json(nullptr)); }
  // Text that is not UTF-8 fails with TypeError, as TextWriter's.
  void string(std::string_view s);
  Json take() { return std::move(root_); }

 private:
  // Puts a value in the innermost open object (under the last key) or list.
  Json& place(Json value);
  static constexpr size_t kObjectRoom = 2;
  Json root_;
  std::vector<Json*> open_;  // each inside its parent, which grows only once it is closed
  std::string key_;
};

// The tree `write` builds for `value`.
template <class T>
Json treeOf(void (*write)(TreeWriter&, const T&), const T& value) {
  TreeWriter w;
  write(w, value);
  return w.take();
}

// The whole text `write` gives for `value`.
template <class T>
std::string textOf(void (*write)(TextWriter&, const T&), const T& value) {
  TextWriter w;
  write(w, value);
  return w.take();
}

// The pull reader's rules for the application: everything it reads or
// skips keeps to the JSON grammar as nlohmann's parser reads it, nesting
// included; any fault fails with TypeError.
struct ReplyRules {
  // The deepest nesting of arrays and objects read (the same limit the game
  // socket puts on server frames); no reply of the engine comes near it.
  static constexpr int max_depth = 64;
  static constexpr bool check_skipped = true;
  [[noreturn]] static void syntax(const char* what, size_t at);
  [[noreturn]] static void too_deep(size_t at);
};

class TextReader : public json_pull::Reader<ReplyRules> {
 public:
  static constexpr int kMaxDepth = ReplyRules::max_depth;

  // Reads in one pass, checking the syntax of everything it reads or skips;
  // any fault of the text fails with TypeError. The text must outlive the
  // reader. Call finish() after the value.
  explicit TextReader(std::string_view text) : Reader(text) {}
  // Whether the text is one valid JSON value.
  static bool isValid(std::string_view text);

  using Kind = json_pull::Kind;
  Kind peek() { return kind(); }

  // Objects: `for (std::string_view k; r.nextKey(k);) { ... read or r.skip() ... }`
  // after beginObject(what). The key is valid until the next read: copy it
  // before reading a value that may hold keys of its own.
  void beginObject(std::string_view what) {
    if (peek() != Kind::object) typeFailure(what, "object");
    open();
    first_ = true;
  }
  bool nextKey(std::string_view& key) {
    if (!next_member(first_)) return false;
    key = read_key(scratch_);
    return true;
  }
  // nextKey, taking the key in place when it is spelled exactly `expected`
  // (a record's own key, which needs no escape; key then views it).
  bool nextKey(std::string_view& key, std::string_view expected) {
    if (!next_member(first_)) return false;
    if (!expected.empty() && take_key(expected)) {
      key = expected;
      return true;
    }
    key = read_key(scratch_);
    return true;
  }
  // Lists: `for (bool more = r.beginList(what); more; more = r.nextElement()) ...`.
  bool beginList(std::string_view what) {
    if (peek() != Kind::list) typeFailure(what, "list");
    open();
    bool first = true;
    return next_element(first);
  }
  bool nextElement() {
    bool first = false;
    return next_element(first);
  }

  int readInt(std::string_view what);
  bool readBool(std::string_view what);
  std::string readString(std::string_view what);
  // The text in place when it holds no escapes, else decoded into scratch;
  // valid until the next read.
  std::string_view readStringView(std::string_view what) {
    if (peek() != Kind::string) typeFailure(what, "text");
    return read_string(scratch_);
  }
  // Takes a null when one comes next.
  bool takeNull() {
    if (peek() != Kind::null) return false;
    skip_literal("null");
    return true;
  }
  // The text of the next value, skipped.
  std::string_view rawValue() { return raw_value(); }
  // Takes `literal` when the text goes on with exactly it (no space
  // between); otherwise leaves the position alone. Lets a reader take the
  // engine's own compact form in one step and fall back to reading key by
  // key for any other spelling.
  bool takeLiteral(std::string_view literal) { return take_literal(literal); }

  [[noreturn]] void typeFailure(std::string_view what, std::string_view expected);
  [[noreturn]] static void missingKey(std::string_view key);

 private:
  bool first_ = false;  // the next key is the object's first
  std::string scratch_;
};

// The same reads over a tree already parsed (a server's payload, a stored
// draft), so that each record has one reader for both: the record readers
// are templates over the reader, instantiated for TextReader and TreeReader.
// A tree holds no text, so the compact spellings the text road takes in one
// step never match and every record is read key by key.
class TreeReader {
 public:
  using Kind = json_pull::Kind;
  explicit TreeReader(const Json& value) : next_(&value) {}

  Kind peek() const;
  void beginObject(std::string_view what);
  bool nextKey(std::string_view& key);
  bool nextKey(std::string_view& key, std::string_view) { return nextKey(key); }
  bool beginList(std::string_view what);
  bool nextElement();
  int readInt(std::string_view what);
  bool readBool(std::string_view what);
  std::string readString(std::string_view what) { return std::string(readStringView(what)); }
  std::string_view readStringView(std::string_view what);
  bool takeNull() const { return next_->is_null(); }
  void skip() {}
  bool takeLiteral(std::string_view) { return false; }
  size_t position() const { return 0; }
  void rewind(size_t) {}
  char at() const { return '\0'; }

  [[noreturn]] void typeFailure(std::string_view what, std::string_view expected) const;
  [[noreturn]] static void missingKey(std::string_view key) { TextReader::missingKey(key); }

 private:
  // The members or elements of an open object or list not read yet.
  struct Level {
    Json::const_iterator next, end;
  };
  bool step();
  const Json* next_;
  std::vector<Level> levels_;
};

// Reads a whole tree with `read` (a record reader taking a TreeReader).
template <class Read>
auto readTree(const Json& value, Read&& read) {
  TreeReader r(value);
  return read(r);
}

// The next value as a tree, built as parseJson builds it (integers from 0 up
// unsigned, negative ones signed, others and fractions as doubles; a key
// given twice keeps its first place and its last value). For the few small
// values the records keep as trees, such as events.
Json readJsonValue(TextReader& r);

// Reads a whole reply with `read` as it reads the reply's parsed tree: a
// text that is not JSON fails with TypeError even where `read` would have
// failed otherwise (an unknown suit letter or phase) before reaching the
// fault.
template <class Read>
auto readWholeText(std::string_view text, Read&& read) {
  TextReader r(text);
  try {
    auto value = read(r);
    r.finish();
    return value;
  } catch (const TypeError&) {
    throw;
  } catch (...) {
    if (!TextReader::isValid(text)) throw TypeError("reply is not valid JSON");
    throw;
  }
}

// Whether two short texts (a record's keys) hold the same bytes.
inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Reads a record's keys: `on(index)` reads the value of keys[index]; a key
// given twice keeps its last value, as in a parsed tree. Required keys
// (bit clear in optionalMask) that never came fail with TypeError. Keys
// coming in the order of `keys` are found at once.
template <class Reader, size_t N, class On>
void readRecord(Reader& r, std::string_view what, const std::array<std::string_view, N>& keys,
                std::uint64_t optionalMask, On&& on) {
  std::uint64_t seen = 0;
  size_t next = 0;
  r.beginObject(what);
  for (std::string_view k; r.nextKey(k, next < N ? keys[next] : std::string_view());) {
    size_t i = next;
    if (i >= N || !sameText(k, keys[i])) {
      i = 0;
      while (i < N && !sameText(k, keys[i])) ++i;
    }
    next = i + 1;
    if (i == N) {
      r.skip();
      continue;
    }
    // A null optional reads as absent (the record's default).
    if ((optionalMask >> i & 1) && r.takeNull()) {
      seen |= std::uint64_t{1} << i;
      on(i, true);
      continue;
    }
    seen |= std::uint64_t{1} << i;
    on(i, false);
  }
  for (size_t i = 0; i < N; ++i)
    if (!(optionalMask >> i & 1) && !(seen >> i & 1)) Reader::missingKey(keys[i]);
}

}  // namespace zepo::game
