// The JSON pull reader both deliverables share (header-only, like the string
// writer: the engine and the application each compile it into themselves).
//
// A Reader walks one text in a single pass, checking the syntax of all it
// reads or skips: strings must be well-formed UTF-8 with valid escapes and
// paired surrogate escapes, no control characters; numbers follow the JSON
// grammar; nothing but whitespace separates tokens (a NUL byte or a byte
// order mark is refused like any other stray byte).
//
// What a caller accepts beyond that is set by its Rules class:
//   static constexpr int max_depth;        // deepest nesting of arrays and
//                                           // objects, 0 for no limit
//   static constexpr bool check_skipped;   // skipped values follow the reading
//                                           // rules too: numbers within a double
//                                           // and paired surrogate escapes
//   [[noreturn]] static void syntax(const char* what, size_t at);
//   [[noreturn]] static void too_deep(size_t at);
// The two failure functions throw the caller's own exception; `at` is the
// byte offset where the fault lies.
//
// Reading is up to the caller's wrapper (typed reads, record keys, its own
// failure texts): this class has the tokens.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zepo::json_pull {

// What kind of value comes next; `list` is a JSON array. A number is an
// integer unless it has a fraction or an exponent.
enum class Kind : std::uint8_t { object, list, string, integer, number, boolean, null };

// Length of the UTF-8 sequence starting at s[i] when it is well formed (no
// overlong forms, no surrogates, nothing above U+10FFFF), else 0.
inline size_t utf8_sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

inline void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

inline int hex_digit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// The power of ten of the number's leading digit (0 for zero), saturated
// far beyond any double; `number` is valid JSON number text.
inline long decimal_magnitude(std::string_view number) {
  size_t i = number[0] == '-' ? 1 : 0;
  long int_digits = 0;
  long leading_zeros = 0;  // fraction zeros before the first other digit
  bool seen = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') seen = true;
    if (seen) ++int_digits;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (!seen && number[i] == '0') ++leading_zeros;
      else seen = true;
    }
  }
  if (!seen) return 0;
  long exponent = 0;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 100000000L);
    if (negative) exponent = -exponent;
  }
  return (int_digits > 0 ? int_digits - 1 : -(leading_zeros + 1)) + exponent;
}

// Whether valid JSON number text lies beyond the largest double (as
// nlohmann's parser refuses it); numbers too small for a double read as
// zero there and here.
inline bool number_overflows(std::string_view number) {
  double d = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec == std::errc()) return std::isinf(d);
  return decimal_magnitude(number) > 0;
}

// The value of valid JSON number text that does not overflow, as a double;
// one too small for a double is a zero of its sign.
inline double number_value(std::string_view number) {
  double d = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec != std::errc()) return number[0] == '-' ? -0.0 : 0.0;
  return d;
}

template <class Rules>
class Reader {
 public:
  // The text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  size_t position() const { return pos_; }
  void rewind(size_t position) { pos_ = position; }
  // The byte at the position (no space skipped), or 0 at the end.
  char at() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void skip_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }
  // Takes `literal` when the text goes on with exactly it (no space
  // between); otherwise leaves the position alone.
  bool take_literal(std::string_view literal) {
    if (!continues_with(literal)) return false;
    pos_ += literal.size();
    return true;
  }

  // The kind of the next value (after space); a fault at the end or at a
  // byte no value starts with.
  Kind kind() {
    skip_ws();
    if (pos_ >= text_.size()) syntax("unexpected end");
    switch (text_[pos_]) {
      case '{': return Kind::object;
      case '[': return Kind::list;
      case '"': return Kind::string;
      case 't':
      case 'f': return Kind::boolean;
      case 'n': return Kind::null;
      default: break;
    }
    if (text_[pos_] != '-' && (text_[pos_] < '0' || text_[pos_] > '9')) syntax("unexpected character");
    size_t i = pos_;
    if (text_[i] == '-') ++i;
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
    if (i < text_.size() && (text_[i] == '.' || text_[i] == 'e' || text_[i] == 'E')) return Kind::number;
    return Kind::integer;
  }

  // Takes `c` after space, or fails.
  void expect(char c) {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != c) fail_expected(c);
    ++pos_;
  }

  // Objects and lists: open() takes the '{' or '[' at the position (the
  // caller has seen it); then
  //   for (bool first = true; r.next_member(first);) { key, ':', value }
  //   for (bool first = true; r.next_element(first);) { value }
  // each of which takes the closing bracket when it comes.
  void open() {
    ++pos_;
    enter();
  }
  // Takes the ',' before a member (none before the first) and stops at its
  // key's quote; false when the object closes.
  bool next_member(bool& first) {
    const bool was_first = first;
    first = false;
    skip_ws();
    if (pos_ >= text_.size()) syntax("unexpected end");
    if (text_[pos_] == '}') {
      ++pos_;
      leave();
      return false;
    }
    if (!was_first) {
      if (text_[pos_] != ',') syntax("expected ',' or '}'");
      ++pos_;
      skip_ws();
    }
    if (pos_ >= text_.size() || text_[pos_] != '"') syntax("expected a key");
    return true;
  }
  bool next_element(bool& first) {
    const bool was_first = first;
    first = false;
    skip_ws();
    if (was_first) {
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        leave();
        return false;
      }
      return true;
    }
    if (pos_ >= text_.size()) syntax("unexpected end");
    if (text_[pos_] == ']') {
      ++pos_;
      leave();
      return false;
    }
    if (text_[pos_] != ',') syntax("expected ',' or ']'");
    ++pos_;
    return true;
  }
  // A member's key (after next_member) and the ':' after it.
  std::string_view read_key(std::string& scratch) {
    const std::string_view key = read_string(scratch);
    expect(':');
    return key;
  }
  // Takes the key of the member at the position (after next_member) and the
  // ':' after it when that key is spelled exactly `k` (a record's own key: no
  // escapes); otherwise leaves the position alone.
  bool take_key(std::string_view k) {
    const size_t n = k.size();
    if (text_.size() - pos_ < n + 2 || text_[pos_ + n + 1] != '"' ||
        std::memcmp(text_.data() + pos_ + 1, k.data(), n) != 0)
      return false;
    pos_ += n + 2;
    expect(':');
    return true;
  }

  // The string at the position (the caller has seen its quote): the text
  // in place when it holds no escapes, else decoded into scratch.
  std::string_view read_string(std::string& scratch) {
    const size_t start = pos_;
    scan_string<true>();
    if (!escaped_) return text_.substr(start + 1, pos_ - start - 2);
    const size_t end = pos_;
    pos_ = start + 1;
    scratch.clear();
    decode_checked_string(scratch);
    pos_ = end;
    return scratch;
  }

  // Skips one whole value of any kind, checking it. Iterative: nesting
  // costs no stack, whatever the limit.
  void skip() {
    std::uint64_t lists = 0;        // per open level below 64: a list?
    std::vector<bool> deeper;       // the same for the levels past 64
    size_t open_levels = 0;
    auto is_list = [&](size_t level) { return level < 64 ? (lists >> level & 1) != 0 : bool(deeper[level - 64]); };
    for (;;) {
      // One value.
      skip_ws();
      if (pos_ >= text_.size()) syntax("unexpected end");
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        open();
        const bool list = c == '[';
        if (open_levels < 64) {
          lists = list ? lists | std::uint64_t{1} << open_levels : lists & ~(std::uint64_t{1} << open_levels);
        } else {
          deeper.resize(open_levels - 63);
          deeper[open_levels - 64] = list;
        }
        ++open_levels;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == (list ? ']' : '}')) {
          ++pos_;
          leave();
          --open_levels;
        } else {
          if (!list) skip_key();
          continue;
        }
      } else if (c == '"') {
        scan_string<Rules::check_skipped>();
      } else if (c == 't') {
        skip_literal("true");
      } else if (c == 'f') {
        skip_literal("false");
      } else if (c == 'n') {
        skip_literal("null");
      } else {
        skip_number();
      }
      // After a value: the next member or element, or the close of levels.
      for (;;) {
        if (open_levels == 0) return;
        const bool list = is_list(open_levels - 1);
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          if (!list) skip_key();
          break;
        }
        expect(list ? ']' : '}');
        leave();
        --open_levels;
      }
    }
  }
  // The text of the next value, skipped.
  std::string_view raw_value() {
    skip_ws();
    const size_t start = pos_;
    skip();
    return text_.substr(start, pos_ - start);
  }

  void skip_literal(std::string_view word) {
    if (!continues_with(word)) syntax("unexpected character");
    pos_ += word.size();
  }
  // A number at the position, checked against the grammar (and, when the
  // rules say so, against the range of a double).
  void skip_number() {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      pos_ = start;
      syntax("unexpected character");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) syntax("bad number");
    }
    bool exponent = false;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) syntax("bad number");
      exponent = true;
    }
    // Only an exponent or some 300 digits reach past a double.
    if (Rules::check_skipped && (exponent || pos_ - start > 300) &&
        number_overflows(text_.substr(start, pos_ - start))) {
      pos_ = start;
      syntax("number out of range");
    }
  }

  // Checks that nothing but whitespace follows the value.
  void finish() {
    skip_ws();
    if (pos_ != text_.size()) syntax("trailing text after the value");
  }

  [[noreturn]] void syntax(const char* what) const { Rules::syntax(what, pos_); }

 protected:
  // Entering and leaving an array or an object.
  void enter() {
    if constexpr (Rules::max_depth > 0) {
      if (++depth_ > Rules::max_depth) Rules::too_deep(pos_);
    }
  }
  void leave() {
    if constexpr (Rules::max_depth > 0) --depth_;
  }

  std::string_view text_;
  size_t pos_ = 0;

 private:
  // Whether the text goes on with exactly `literal` from the position.
  bool continues_with(std::string_view literal) const {
    return text_.size() - pos_ >= literal.size() &&
           std::memcmp(text_.data() + pos_, literal.data(), literal.size()) == 0;
  }

  [[noreturn]] void fail_expected(char c) const {
    switch (c) {
      case ':': syntax("expected ':'");
      case ',': syntax("expected ','");
      case '{': syntax("expected '{'");
      case '}': syntax("expected '}'");
      case '[': syntax("expected '['");
      case ']': syntax("expected ']'");
      case '"': syntax("expected '\"'");
      default: syntax("unexpected character");
    }
  }

  // A key inside a skipped object and the ':' after it.
  void skip_key() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '"') syntax("expected a key");
    scan_string<Rules::check_skipped>();
    expect(':');
  }

  // Passes the string at the position, checking it; notes whether it held
  // an escape. PairSurrogates: a surrogate escape must be half of a pair (a
  // lone one is grammatical JSON, but no text holds it).
  template <bool PairSurrogates>
  void scan_string() {
    escaped_ = false;
    ++pos_;  // the opening quote
    for (;;) {
      // The common bytes in a tight run: printable ASCII but the quote and
      // the backslash.
      while (pos_ < text_.size()) {
        const unsigned char b = static_cast<unsigned char>(text_[pos_]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++pos_;
      }
      if (pos_ >= text_.size()) syntax("unterminated string");
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c < 0x20) syntax("control character in a string");
      if (c >= 0x80) {
        const size_t n = utf8_sequence(text_, pos_);
        if (n == 0) syntax("invalid UTF-8");
        pos_ += n;
        continue;
      }
      ++pos_;  // the backslash
      escaped_ = true;
      if (pos_ >= text_.size()) syntax("unterminated string");
      const char e = text_[pos_++];
      if (e == 'u') {
        const unsigned cp = hex4();
        if (!PairSurrogates) continue;
        if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("unpaired surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') syntax("unpaired surrogate");
          pos_ += 2;
          const unsigned lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) syntax("unpaired surrogate");
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        syntax("bad escape");
      }
    }
  }
  unsigned hex4() {
    if (pos_ + 4 > text_.size()) syntax("short unicode escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(text_[pos_++]);
      if (d < 0) syntax("bad unicode escape");
      v = v * 16 + unsigned(d);
    }
    return v;
  }
  // Decodes the string from the position (just past its opening quote) up
  // to and past its closing quote; scan_string<true> has checked it.
  void decode_checked_string(std::string& out) {
    for (;;) {
      const size_t run = pos_;
      while (text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
      out.append(text_.data() + run, pos_ - run);
      if (text_[pos_] == '"') {
        ++pos_;
        return;
      }
      ++pos_;  // the backslash
      const char e = text_[pos_++];
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            pos_ += 2;  // "\u" of the low half
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: out.push_back(e); break;  // " \ /
      }
    }
  }

  int depth_ = 0;
  bool escaped_ = false;  // the last string scanned held an escape
};

}  // namespace zepo::json_pull
