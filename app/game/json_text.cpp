#include "app/game/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "common/json_string.hpp"

namespace zepo::game {

namespace {

// Length of the UTF-8 sequence starting at s[i] when it is well formed (no
// overlong forms, no surrogates, nothing above U+10FFFF), else 0.
size_t utf8Sequence(std::string_view s, size_t i) {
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

void appendUtf8(std::string& out, unsigned cp) {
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

// The power of ten of the number's leading digit (0 for zero), saturated
// far beyond any double; `number` is valid JSON number text.
long decimalMagnitude(std::string_view number) {
  size_t i = number[0] == '-' ? 1 : 0;
  long intDigits = 0;
  long leadingZeros = 0;  // fraction zeros before the first other digit
  bool seen = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') seen = true;
    if (seen) ++intDigits;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (!seen && number[i] == '0') ++leadingZeros;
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
  return (intDigits > 0 ? intDigits - 1 : -(leadingZeros + 1)) + exponent;
}

// Whether the number lies beyond the largest double (as the tree parser
// refuses it); numbers too small for a double read as zero there and here.
bool numberOverflows(std::string_view number) {
  double d = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec == std::errc()) return std::isinf(d);
  return decimalMagnitude(number) > 0;
}

// The number's value as a double: `number` is valid JSON number text that
// does not overflow; one too small for a double is a zero of its sign.
double doubleOf(std::string_view number) {
  double d = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec != std::errc()) return number[0] == '-' ? -0.0 : 0.0;
  return d;
}

const char* kindName(TextReader::Kind k) {
  switch (k) {
    case TextReader::Kind::object: return "object";
    case TextReader::Kind::list: return "array";
    case TextReader::Kind::string: return "string";
    case TextReader::Kind::integer: return "integer";
    case TextReader::Kind::number: return "number";
    case TextReader::Kind::boolean: return "boolean";
    case TextReader::Kind::null: return "null";
  }
  return "value";
}

}  // namespace

// ---------------------------------------------------------------- writer

void TextWriter::integer(std::int64_t v) {
  sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void TextWriter::string(std::string_view s) {
  if (!json_string::valid_utf8(s)) throw TypeError("text is not valid UTF-8");
  sep();
  json_string::append_escaped(out_, s);
}

// ---------------------------------------------------------------- reader

TextReader::TextReader(std::string_view text) : text_(text) {}

void TextReader::finish() {
  ws();
  if (pos_ != text_.size()) syntax("trailing text after the value");
}

bool TextReader::isValid(std::string_view text) {
  try {
    TextReader r(text);
    r.skip();
    r.finish();
    return true;
  } catch (const TypeError&) {
    return false;
  }
}

void TextReader::syntax(const char* what) const {
  throw TypeError(std::string("reply is not valid JSON: ") + what + " at byte " + std::to_string(pos_));
}

void TextReader::tooDeep() const {
  throw TypeError("reply is nested deeper than " + std::to_string(kMaxDepth) + " levels at byte " +
                  std::to_string(pos_));
}

void TextReader::typeFailure(std::string_view what, std::string_view expected) {
  throw TypeError(std::string(what) + ": expected " + std::string(expected) + ", got " + kindName(peek()));
}

void TextReader::missingKey(std::string_view key) {
  throw TypeError("key \"" + std::string(key) + "\": required value is missing");
}

void TextReader::expect(char c) {
  ws();
  if (pos_ >= text_.size() || text_[pos_] != c) syntax("unexpected character");
  ++pos_;
}

TextReader::Kind TextReader::peek() {
  ws();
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
  // A number: an integer unless it has a fraction or an exponent.
  size_t i = pos_;
  if (i < text_.size() && text_[i] == '-') ++i;
  while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
  if (i < text_.size() && (text_[i] == '.' || text_[i] == 'e' || text_[i] == 'E')) return Kind::number;
  return Kind::integer;
}

void TextReader::beginObject(std::string_view what) {
  if (peek() != Kind::object) typeFailure(what, "object");
  ++pos_;
  enter();
  first_ = true;
}

// A key follows '{' or a ',' after a value; '}' ends the object.
bool TextReader::nextKey(std::string_view& key) {
  const bool first = first_;
  first_ = false;
  ws();
  if (pos_ >= text_.size()) syntax("unexpected end");
  if (text_[pos_] == '}') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') syntax("expected ',' or '}'");
    ++pos_;
    ws();
  }
  if (pos_ >= text_.size() || text_[pos_] != '"') syntax("expected a key");
  const size_t start = pos_ + 1;
  skipString();
  std::string_view raw = text_.substr(start, pos_ - 1 - start);
  if (!escaped_) {
    key = raw;
  } else {
    pos_ = start - 1;
    scratch_ = readString("key");
    key = scratch_;
  }
  expect(':');
  return true;
}

bool TextReader::beginList(std::string_view what) {
  if (peek() != Kind::list) typeFailure(what, "list");
  ++pos_;
  enter();
  ws();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    leave();
    return false;
  }
  return true;
}

bool TextReader::nextElement() {
  ws();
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

int TextReader::readInt(std::string_view what) {
  // The common form: a few digits without a leading zero, not followed by
  // a fraction or an exponent.
  ws();
  {
    size_t i = pos_;
    const bool negative = i < text_.size() && text_[i] == '-';
    if (negative) ++i;
    const size_t first = i;
    long long v = 0;
    while (i < text_.size() && i - first < 10 && text_[i] >= '0' && text_[i] <= '9') v = v * 10 + (text_[i++] - '0');
    const bool ends = i == text_.size() || (text_[i] != '.' && text_[i] != 'e' && text_[i] != 'E' &&
                                            (text_[i] < '0' || text_[i] > '9'));
    if (i > first && ends && (text_[first] != '0' || i == first + 1)) {
      if (negative) v = -v;
      if (v >= INT_MIN && v <= INT_MAX) {
        pos_ = i;
        return static_cast<int>(v);
      }
    }
  }
  if (peek() != Kind::integer) typeFailure(what, "integer");
  const size_t start = pos_;
  skipNumber();
  long long v = 0;
  const char* first = text_.data() + start;
  auto res = std::from_chars(first, text_.data() + pos_, v);
  if (res.ec != std::errc() || v < INT_MIN || v > INT_MAX) {
    pos_ = start;
    typeFailure(what, "integer in range");
  }
  return static_cast<int>(v);
}

bool TextReader::readBool(std::string_view what) {
  if (peek() != Kind::boolean) typeFailure(what, "boolean");
  const bool v = text_[pos_] == 't';
  skipLiteral(v ? "true" : "false");
  return v;
}

std::string TextReader::readString(std::string_view what) {
  if (peek() != Kind::string) typeFailure(what, "text");
  const size_t start = pos_;
  skipString();  // checks escapes, control characters and UTF-8
  const size_t end = pos_;
  std::string_view raw = text_.substr(start + 1, end - start - 2);
  if (!escaped_) return std::string(raw);
  pos_ = start + 1;
  std::string out;
  for (;;) {
    const size_t run = pos_;
    while (text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
    out.append(text_.data() + run, pos_ - run);
    if (text_[pos_] == '"') {
      ++pos_;
      return out;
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
        auto hex4 = [&] {
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = text_[pos_++];
            v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          return v;
        };
        unsigned cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          pos_ += 2;  // "\u" of the low half (checked when the reader was made)
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
        }
        appendUtf8(out, cp);
        break;
      }
      default: out.push_back(e); break;  // " \ /
    }
  }
}

std::string_view TextReader::readStringView(std::string_view what) {
  if (peek() != Kind::string) typeFailure(what, "text");
  const size_t start = pos_;
  skipString();
  std::string_view raw = text_.substr(start + 1, pos_ - start - 2);
  if (!escaped_) return raw;
  const size_t end = pos_;
  pos_ = start;
  scratch_ = readString(what);
  pos_ = end;
  return scratch_;
}

bool TextReader::takeNull() {
  if (peek() != Kind::null) return false;
  skipLiteral("null");
  return true;
}

std::string_view TextReader::rawValue() {
  ws();
  const size_t start = pos_;
  skip();
  return text_.substr(start, pos_ - start);
}

// Skipping checks the syntax: the constructor skips the whole text once.
void TextReader::skip() {
  ws();
  if (pos_ >= text_.size()) syntax("unexpected end");
  const char c = text_[pos_];
  if (c == '{') {
    ++pos_;
    enter();
    ws();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      leave();
      return;
    }
    for (;;) {
      ws();
      if (pos_ >= text_.size() || text_[pos_] != '"') syntax("expected a key");
      skipString();
      expect(':');
      skip();
      ws();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      expect('}');
      leave();
      return;
    }
  }
  if (c == '[') {
    ++pos_;
    enter();
    ws();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      leave();
      return;
    }
    for (;;) {
      skip();
      ws();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      expect(']');
      leave();
      return;
    }
  }
  if (c == '"') return skipString();
  if (c == 't') return skipLiteral("true");
  if (c == 'f') return skipLiteral("false");
  if (c == 'n') return skipLiteral("null");
  skipNumber();
}

void TextReader::skipString() {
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
      const size_t n = utf8Sequence(text_, pos_);
      if (n == 0) syntax("invalid UTF-8");
      pos_ += n;
      continue;
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    ++pos_;
    escaped_ = true;
    if (pos_ >= text_.size()) syntax("unterminated string");
    const char e = text_[pos_++];
    if (e == 'u') {
      auto hex4 = [&] {
        if (pos_ + 4 > text_.size()) syntax("short unicode escape");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
          const char h = text_[pos_++];
          int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
          if (d < 0) syntax("bad unicode escape");
          v = v * 16 + unsigned(d);
        }
        return v;
      };
      const unsigned cp = hex4();
      // Surrogates must come in pairs, as the tree parser requires.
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

void TextReader::skipNumber() {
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
  if ((exponent || pos_ - start > 300) && numberOverflows(text_.substr(start, pos_ - start))) {
    pos_ = start;
    syntax("number out of range");
  }
}

void TextReader::skipLiteral(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) syntax("unexpected character");
  pos_ += word.size();
}

Json readJsonValue(TextReader& r) {
  switch (r.peek()) {
    case TextReader::Kind::object: {
      Json object = Json::object();
      r.beginObject("value");
      for (std::string_view k; r.nextKey(k);) {
        // The key is taken before its value is read: an escaped key's text
        // lives in scratch space the value's own keys reuse.
        std::string key(k);
        Json value = readJsonValue(r);
        object[std::move(key)] = std::move(value);
      }
      return object;
    }
    case TextReader::Kind::list: {
      Json list = Json::array();
      for (bool more = r.beginList("value"); more; more = r.nextElement()) list.push_back(readJsonValue(r));
      return list;
    }
    case TextReader::Kind::string: return Json(r.readString("value"));
    case TextReader::Kind::boolean: return Json(r.readBool("value"));
    case TextReader::Kind::null: r.takeNull(); return Json(nullptr);
    case TextReader::Kind::integer: {
      const std::string_view text = r.rawValue();
      const char* end = text.data() + text.size();
      if (text.front() == '-') {
        std::int64_t v = 0;
        if (std::from_chars(text.data(), end, v).ec == std::errc()) return Json(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(text.data(), end, v).ec == std::errc()) return Json(v);
      }
      return Json(doubleOf(text));
    }
    case TextReader::Kind::number: return Json(doubleOf(r.rawValue()));
  }
  return Json();
}

}  // namespace zepo::game
