// Strict JSON reading and the two JSON writers of the engine's C interface.
//
// Reading: the shared pull reader over the argument text. Records are read with
// read_record(), which matches listed keys exactly, skips unlisted keys (their
// values must still be valid JSON), treats a listed key given twice as
// malformed and checks that every required key came. Integers are taken only
// as plain non-negative decimal numbers that fit the field's width; "-0",
// fractions and exponents are malformed. Every failure throws DecodeError;
// read_arg() turns that into the process stop of the C interface.
//
// Writing: Writer produces compact JSON with each record's keys in the order
// the record's encode() writes them (the typed-record encoder). A Writer made
// with KeyOrder::sorted writes the same values with every object's keys in
// ascending byte order at every depth (the sorted-key encoder of the
// envelopes): each object is written as the record writes it and its members
// are put in order when it closes, so no generic tree is built. to_generic()
// turns any encodable value into a generic value (nlohmann's sorted object)
// and dump_generic() prints it; the two sorted forms are byte for byte the
// same.
//
// A record type T plugs in with two overloads found by argument-dependent
// lookup (declare them in T's namespace or in zepo::json):
//   void decode(zepo::json::Reader&, T&);
//   void encode(zepo::json::Writer&, const T&);
// See docs/engine.md for an example.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_pull.hpp"

namespace zepo::json {

// Thrown by the reader for any input that is not of the expected shape.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// The shared pull reader's rules for the engine's arguments: strings that
// are read must be valid (paired surrogate escapes included), while a value
// that is only skipped needs to be grammatical JSON only, at any depth.
struct DecodeRules {
  static constexpr int max_depth = 0;
  static constexpr bool check_skipped = false;
  [[noreturn]] static void syntax(const char* what, size_t at);
  [[noreturn]] static void too_deep(size_t at);
};

class Reader : public json_pull::Reader<DecodeRules> {
 public:
  explicit Reader(std::string_view text) : json_pull::Reader<DecodeRules>(text) {}

  // Skips whitespace and returns the next byte without taking it (0 at the end).
  char peek() {
    skip_ws();
    return at();
  }
  // Takes the literal null when it comes next; returns whether it did.
  bool try_null() {
    if (peek() != 'n') return false;
    skip_literal("null");
    return true;
  }

  // A plain non-negative decimal integer no greater than max.
  uint64_t read_uint(uint64_t max);
  bool read_bool();
  // A string. The view points into the text, or into scratch when the string
  // holds escapes; it is valid until scratch or the reader changes.
  std::string_view read_string(std::string& scratch) {
    if (peek() != '"') expect('"');
    return json_pull::Reader<DecodeRules>::read_string(scratch);
  }
  // Skips one whole value of any kind, checking its syntax.
  void skip_value() { skip(); }

  // The text from the next value on (after space), for readers that take a
  // record's compact spelling at once; advance() takes what they matched.
  std::string_view ahead() {
    skip_ws();
    return text_.substr(pos_);
  }
  void advance(size_t n) { pos_ += n; }

  // Objects: begin_object(), then `for (bool first = true;
  // r.next_key(first, key, scratch);) { ...read or skip the value... }`.
  void begin_object() {
    if (peek() != '{') expect('{');
    open();
  }
  bool next_key(bool& first, std::string_view& key, std::string& scratch) {
    if (!next_member(first)) return false;
    key = read_key(scratch);
    return true;
  }
  // Arrays: begin_array(), then `for (bool first = true; r.next_element(first);)
  // { ...read one element... }`.
  void begin_array() {
    if (peek() != '[') expect('[');
    open();
  }

  [[noreturn]] void fail(std::string_view what) const;
};

// ---- decoding of the basic kinds ----

inline void decode(Reader& r, uint8_t& v) { v = static_cast<uint8_t>(r.read_uint(UINT8_MAX)); }
inline void decode(Reader& r, uint16_t& v) { v = static_cast<uint16_t>(r.read_uint(UINT16_MAX)); }
inline void decode(Reader& r, uint32_t& v) { v = static_cast<uint32_t>(r.read_uint(UINT32_MAX)); }
inline void decode(Reader& r, uint64_t& v) { v = r.read_uint(UINT64_MAX); }
inline void decode(Reader& r, bool& v) { v = r.read_bool(); }
inline void decode(Reader& r, std::string& v) {
  std::string scratch;
  v = std::string(r.read_string(scratch));
}

// A list of any length.
template <class T>
void decode(Reader& r, std::vector<T>& out) {
  // Room for the longest list the records hold (a hand, a round's tricks)
  // at the first element, so that a list is allocated once.
  constexpr size_t kListRoom = 13;
  out.clear();
  r.begin_array();
  for (bool first = true; r.next_element(first);) {
    if (out.empty()) out.reserve(kListRoom);
    out.emplace_back();
    decode(r, out.back());
  }
}

// A fixed-size array: exactly N elements.
template <class T, size_t N>
void decode(Reader& r, std::array<T, N>& out) {
  r.begin_array();
  size_t n = 0;
  for (bool first = true; r.next_element(first);) {
    if (n == N) r.fail("array has too many elements");
    decode(r, out[n]);
    ++n;
  }
  if (n != N) r.fail("array has too few elements");
}

// An optional value: JSON null means none. A missing key also means none; the
// record leaves such a member at its default (std::nullopt).
template <class T>
void decode(Reader& r, std::optional<T>& out) {
  if (r.try_null()) {
    out.reset();
    return;
  }
  out.emplace();
  decode(r, *out);
}

// Reads one record. keys lists the record's keys; on_key(i) is called with the
// index of each listed key that arrives and must read its value. Keys whose bit
// is set in optional_mask may be missing; every other listed key is required.
// A listed key that arrives twice and a missing required key are malformed.
template <size_t N, class OnKey>
void read_record(Reader& r, const std::array<std::string_view, N>& keys, uint64_t optional_mask,
                 OnKey&& on_key) {
  static_assert(N <= 64, "records have at most 64 keys");
  uint64_t seen = 0;
  std::string scratch;
  size_t expected = 0;  // keys mostly come in the listed order: tried in place first
  r.begin_object();
  for (bool first = true; r.next_member(first);) {
    size_t i = expected;
    if (i >= N || !r.take_key(keys[i])) {
      const std::string_view key = r.read_key(scratch);
      i = 0;
      while (i < N && keys[i] != key) ++i;
    }
    if (i == N) {
      r.skip_value();
      continue;
    }
    expected = i + 1;
    const uint64_t bit = uint64_t{1} << i;
    if (seen & bit) r.fail("repeated key");
    seen |= bit;
    on_key(i);
  }
  const uint64_t all = N == 64 ? ~uint64_t{0} : ((uint64_t{1} << N) - 1);
  const uint64_t required = all & ~optional_mask;
  if ((seen & required) != required) r.fail("missing key");
}

// Bit for a key index, for read_record's optional_mask.
constexpr uint64_t optional_key(size_t index) { return uint64_t{1} << index; }

// Decodes a whole text holding exactly one value of type T (surrounding
// whitespace allowed). Throws DecodeError. No UTF-8 check: see read_arg().
template <class T>
T decode_text(std::string_view text) {
  Reader r(text);
  T value{};
  decode(r, value);
  r.finish();
  return value;
}

// Decodes one JSON argument of the C interface: checks UTF-8 first, then the
// shape. On failure the process stops with the matching text.
[[noreturn]] void stop_not_utf8();
[[noreturn]] void stop_bad_shape(const char* detail);

template <class T>
T read_arg(const char* text) {
  if (text == nullptr) stop_bad_shape("null argument");
  std::string_view bytes(text);
  if (!is_valid_utf8(bytes)) stop_not_utf8();
  try {
    return decode_text<T>(bytes);
  } catch (const DecodeError& e) {
    stop_bad_shape(e.what());
  } catch (const std::exception& e) {
    stop_bad_shape(e.what());
  }
}

// ---- typed-record encoder ----

// The order of the keys a Writer puts out: as each record writes them, or
// ascending by key bytes at every depth.
enum class KeyOrder : uint8_t { as_written, sorted };

// The bytes a Writer puts out: appends that stay inline, and a text that is
// handed over as a result string (for free_string) without a copy.
class Buffer {
 public:
  explicit Buffer(size_t reserve) { grow(reserve); }
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void put(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }
  void put(std::string_view s) {
    if (capacity_ - size_ < s.size()) grow(s.size());
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  char* data() { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // The text, NUL-terminated, allocated with malloc; the buffer is empty
  // afterwards.
  char* release();

 private:
  // Room for at least n more bytes; throws std::bad_alloc.
  void grow(size_t n);
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class Writer {
 public:
  explicit Writer(KeyOrder order = KeyOrder::as_written, size_t reserve = 256)
      : out_(reserve), sorted_(order == KeyOrder::sorted) {
    if (sorted_) {
      members_.reserve(64);
      objects_.reserve(16);
    }
  }

  void begin_object() {
    sep();
    out_.put('{');
    need_comma_ = false;
    if (sorted_) objects_.push_back(members_.size());
  }
  void end_object() {
    if (sorted_) sort_members();
    out_.put('}');
    need_comma_ = true;
  }
  void begin_array() {
    sep();
    out_.put('[');
    need_comma_ = false;
  }
  void end_array() {
    out_.put(']');
    need_comma_ = true;
  }
  // Writes "key": and arranges that the next value follows without a comma.
  // Keys are the records' own names, which never need escaping.
  void key(std::string_view k) {
    sep();
    if (sorted_) members_.push_back({out_.size(), static_cast<uint32_t>(k.size())});
    out_.put('"');
    out_.put(k);
    out_.put(std::string_view("\":", 2));
    after_key_ = true;
  }
  void uint(uint64_t v);
  void boolean(bool v) {
    sep();
    out_.put(v ? std::string_view("true") : std::string_view("false"));
    need_comma_ = true;
  }
  void null() {
    sep();
    out_.put(std::string_view("null"));
    need_comma_ = true;
  }
  void string(std::string_view s) {
    sep();
    // The sorted encoder checks what a generic value would: text that is
    // not UTF-8 stops the process as a serialization failure.
    if (sorted_) check_utf8(s);
    write_escaped(s);
    need_comma_ = true;
  }
  // Appends text that is already a complete JSON value.
  void raw(std::string_view json_value) {
    sep();
    out_.put(json_value);
    need_comma_ = true;
  }

  // A key and its value. An empty optional is written as null.
  template <class T>
  void field(std::string_view k, const T& v) {
    key(k);
    encode(*this, v);
  }
  // A key and its value, or nothing at all when the optional is empty.
  template <class T>
  void field_if(std::string_view k, const std::optional<T>& v) {
    if (v) field(k, *v);
  }

  // Whether objects come out with their keys in byte order. Encoders of the
  // many small records (cards, plays, tricks) then write their keys in that
  // order themselves, which leaves nothing to reorder.
  bool sorts_keys() const { return sorted_; }

  std::string_view text() const { return out_.view(); }
  std::string take() { return std::string(out_.view()); }
  // The text as a result string for free_string (see to_c_string).
  char* release_c_string();

 private:
  // Where a member of an open object starts (its key's opening quote) and
  // its key's length.
  struct Member {
    size_t start;
    uint32_t key_size;
  };
  // Puts the members of the innermost open object in key order.
  void sort_members();
  static void check_utf8(std::string_view s);

  void sep() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (need_comma_) out_.put(',');
  }
  void write_escaped(std::string_view s);

  Buffer out_;
  bool need_comma_ = false;
  bool after_key_ = false;
  bool sorted_ = false;
  std::vector<Member> members_;  // members of the open objects, innermost last
  std::vector<size_t> objects_;  // per open object: index of its first member
  std::string scratch_;
  std::vector<uint32_t> order_;
};

inline void encode(Writer& w, uint8_t v) { w.uint(v); }
inline void encode(Writer& w, uint16_t v) { w.uint(v); }
inline void encode(Writer& w, uint32_t v) { w.uint(v); }
inline void encode(Writer& w, uint64_t v) { w.uint(v); }
inline void encode(Writer& w, bool v) { w.boolean(v); }
inline void encode(Writer& w, std::string_view v) { w.string(v); }
inline void encode(Writer& w, const std::string& v) { w.string(v); }
inline void encode(Writer& w, const char* v) { w.string(v); }

template <class T>
void encode(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& v : list) encode(w, v);
  w.end_array();
}

template <class T, size_t N>
void encode(Writer& w, const std::array<T, N>& list) {
  w.begin_array();
  for (const T& v : list) encode(w, v);
  w.end_array();
}

template <class T>
void encode(Writer& w, const std::optional<T>& v) {
  if (v)
    encode(w, *v);
  else
    w.null();
}

// The typed-record text of a value.
template <class T>
std::string to_text(const T& value) {
  Writer w;
  encode(w, value);
  return w.take();
}

// The text of a value with the keys of every object in ascending byte order.
template <class T>
std::string to_sorted_text(const T& value) {
  Writer w(KeyOrder::sorted);
  encode(w, value);
  return w.take();
}

// ---- generic-value encoder ----

// A generic JSON value; its objects keep their keys sorted by byte value.
using Value = nlohmann::json;

// Parses typed-record text into a generic value (keys then sort).
Value generic_from_text(std::string_view text);

template <class T>
Value to_generic(const T& value) {
  return generic_from_text(to_text(value));
}

// Compact text of a generic value, keys in ascending byte order at every depth.
std::string dump_generic(const Value& value);

// ---- result strings ----

// Hands a result text to the caller as a NUL-terminated string allocated for
// free_string. Stops the process if the text holds a NUL byte.
char* to_c_string(std::string_view text);

}  // namespace zepo::json
