#include "engine/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/json_string.hpp"
#include "engine/stop.hpp"

namespace zepo::json {

bool is_valid_utf8(std::string_view bytes) noexcept { return json_string::valid_utf8(bytes); }

// ---- Reader ----

void Reader::fail(std::string_view what) const {
  std::string msg(what);
  msg += " at byte ";
  msg += std::to_string(pos_);
  throw DecodeError(msg);
}

void Reader::fail_expected(char c) const {
  std::string what = "expected '";
  what.push_back(c);
  what += "'";
  fail(what);
}

bool Reader::try_null() {
  if (peek() != 'n') return false;
  skip_literal("null");
  return true;
}

void Reader::skip_literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) fail("invalid literal");
  pos_ += word.size();
}

uint64_t Reader::read_uint(uint64_t max) {
  const char c = peek();
  if (c == '-') fail("negative number");
  if (c < '0' || c > '9') fail("expected an integer");
  uint64_t v = 0;
  if (c == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const uint64_t d = static_cast<uint64_t>(text_[pos_] - '0');
      if (v > (max - d) / 10) fail("number out of range");
      v = v * 10 + d;
      ++pos_;
    }
  }
  if (pos_ < text_.size()) {
    const char n = text_[pos_];
    if (n == '.' || n == 'e' || n == 'E') fail("not a plain integer");
    if (n >= '0' && n <= '9') fail("leading zero");
  }
  return v;
}

bool Reader::read_bool() {
  const char c = peek();
  if (c == 't') {
    skip_literal("true");
    return true;
  }
  if (c == 'f') {
    skip_literal("false");
    return false;
  }
  fail("expected a boolean");
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view Reader::read_string(std::string& scratch) {
  expect('"');
  const size_t start = pos_;
  // Plain strings (the common case) are returned as a view into the text.
  while (pos_ < text_.size()) {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      std::string_view out = text_.substr(start, pos_ - start);
      ++pos_;
      return out;
    }
    if (c == '\\') break;
    if (c < 0x20) fail("control character in string");
    ++pos_;
  }
  if (pos_ >= text_.size()) fail("unterminated string");
  scratch.assign(text_.substr(start, pos_ - start));
  while (true) {
    if (pos_ >= text_.size()) fail("unterminated string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return scratch;
    }
    if (c < 0x20) fail("control character in string");
    if (c != '\\') {
      scratch.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail("unterminated escape");
    const char e = text_[pos_++];
    switch (e) {
      case '"': scratch.push_back('"'); break;
      case '\\': scratch.push_back('\\'); break;
      case '/': scratch.push_back('/'); break;
      case 'b': scratch.push_back('\b'); break;
      case 'f': scratch.push_back('\f'); break;
      case 'n': scratch.push_back('\n'); break;
      case 'r': scratch.push_back('\r'); break;
      case 't': scratch.push_back('\t'); break;
      case 'u': {
        auto read4 = [&]() -> uint32_t {
          if (pos_ + 4 > text_.size()) fail("short \\u escape");
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(text_[pos_ + k]);
            if (d < 0) fail("bad \\u escape");
            v = v * 16 + static_cast<uint32_t>(d);
          }
          pos_ += 4;
          return v;
        };
        uint32_t cp = read4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            fail("lone surrogate");
          pos_ += 2;
          const uint32_t lo = read4();
          if (lo < 0xDC00 || lo > 0xDFFF) fail("bad surrogate pair");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("lone surrogate");
        }
        append_utf8(scratch, cp);
        break;
      }
      default: fail("bad escape");
    }
  }
}

void Reader::skip_string() {
  expect('"');
  while (true) {
    if (pos_ >= text_.size()) fail("unterminated string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '"') return;
    if (c < 0x20) fail("control character in string");
    if (c != '\\') continue;
    if (pos_ >= text_.size()) fail("unterminated escape");
    switch (text_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u':
        if (pos_ + 4 > text_.size()) fail("short \\u escape");
        for (int k = 0; k < 4; ++k) {
          if (hex_digit(text_[pos_ + k]) < 0) fail("bad \\u escape");
        }
        pos_ += 4;
        break;
      default: fail("bad escape");
    }
  }
}

void Reader::skip_number() {
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) fail("bad number");
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digit()) fail("bad number");
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) fail("bad number");
    while (digit()) ++pos_;
  }
}

void Reader::skip_value() {
  // Iterative, so deeply nested unlisted values cannot exhaust the stack.
  std::vector<char> stack;  // '{' or '[' for each open container
  std::vector<bool> firsts;
  auto open = [&](char c) {
    stack.push_back(c);
    firsts.push_back(true);
  };
  bool need_value = true;
  while (true) {
    if (need_value) {
      const char c = peek();
      switch (c) {
        case '{': ++pos_; open('{'); break;
        case '[': ++pos_; open('['); break;
        case '"': skip_string(); break;
        case 't': skip_literal("true"); break;
        case 'f': skip_literal("false"); break;
        case 'n': skip_literal("null"); break;
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            skip_number();
          } else {
            fail("expected a value");
          }
      }
      need_value = false;
      if (c == '{' || c == '[') {
        // Fall through to read the first member or element.
      } else if (stack.empty()) {
        return;
      }
    }
    if (stack.empty()) return;
    bool first = firsts.back();
    bool more;
    if (stack.back() == '{') {
      more = member_follows(first);
      if (more) {
        skip_string();
        expect(':');
      }
    } else {
      more = next_element(first);
    }
    firsts.back() = first;
    if (more) {
      need_value = true;
    } else {
      stack.pop_back();
      firsts.pop_back();
      if (stack.empty()) return;
    }
  }
}

void Reader::begin_object() { expect('{'); }

bool Reader::member_follows(bool& first) {
  const char c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      ++pos_;
      return false;
    }
  } else {
    if (c == '}') {
      ++pos_;
      return false;
    }
    if (c != ',') fail("expected ',' or '}'");
    ++pos_;
  }
  if (peek() != '"') fail("expected a key");
  return true;
}

bool Reader::next_key(bool& first, std::string_view& key, std::string& scratch) {
  if (!member_follows(first)) return false;
  key = read_string(scratch);
  expect(':');
  return true;
}

void Reader::begin_array() { expect('['); }

bool Reader::next_element(bool& first) {
  const char c = peek();
  if (first) {
    first = false;
    if (c == ']') {
      ++pos_;
      return false;
    }
    return true;
  }
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c != ',') fail("expected ',' or ']'");
  ++pos_;
  return true;
}

void Reader::finish() {
  skip_ws();
  if (pos_ != text_.size()) fail("trailing text after the value");
}

void stop_not_utf8() { stop(stop_text::kNotUtf8, "invalid UTF-8 sequence"); }

void stop_bad_shape(const char* detail) { stop(stop_text::kBadShape, detail); }

// ---- Writer ----

void Writer::uint(uint64_t v) {
  sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  need_comma_ = true;
}

void Writer::write_escaped(std::string_view s) { json_string::append_escaped(out_, s); }

void Writer::check_utf8(std::string_view s) {
  if (!is_valid_utf8(s)) stop(stop_text::kSerialization, "a string is not valid UTF-8");
}

namespace {
// Byte order of two keys; most keys of a record differ in their first byte.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}
}  // namespace

void Writer::sort_members() {
  const size_t first = objects_.back();
  objects_.pop_back();
  const size_t n = members_.size() - first;
  const Member* m = members_.data() + first;
  auto key_of = [&](const Member& x) { return std::string_view(out_.data() + x.start + 1, x.key_size); };
  bool in_order = true;
  for (size_t i = 1; i < n && in_order; ++i) in_order = key_less(key_of(m[i - 1]), key_of(m[i]));
  if (!in_order && n == 2) {
    // "A,B" -> "B,A": B aside (on the stack when small), A moved to the
    // end, B in front.
    char* text = out_.data();
    const size_t a = m[0].start, comma = m[1].start - 1, end = out_.size();
    const size_t a_size = comma - a, b_size = end - comma - 1;
    char small[128];
    const char* b = small;
    if (b_size <= sizeof small) {
      std::memcpy(small, text + comma + 1, b_size);
    } else {
      scratch_.assign(text + comma + 1, b_size);
      b = scratch_.data();
    }
    std::memmove(text + end - a_size, text + a, a_size);
    std::memcpy(text + a, b, b_size);
    text[a + b_size] = ',';
  } else if (!in_order) {
    // Member i runs from its start to the comma before member i + 1 (the
    // last one to the end of the text). The members are put in order in the
    // scratch text and copied back over the same bytes.
    const size_t begin = m[0].start, end = out_.size();
    order_.resize(n);
    for (uint32_t i = 0; i < n; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](uint32_t a, uint32_t b) { return key_less(key_of(m[a]), key_of(m[b])); });
    scratch_.clear();
    for (size_t k = 0; k < n; ++k) {
      const uint32_t i = order_[k];
      const size_t stop_at = i + 1 < n ? m[i + 1].start - 1 : end;
      if (k > 0) scratch_.push_back(',');
      scratch_.append(out_.data() + m[i].start, stop_at - m[i].start);
    }
    std::memcpy(out_.data() + begin, scratch_.data(), end - begin);
  }
  members_.resize(first);
}

// ---- generic values ----

Value generic_from_text(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    stop(stop_text::kSerialization, e.what());
  }
}

std::string dump_generic(const Value& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    stop(stop_text::kSerialization, e.what());
  }
}

char* to_c_string(std::string_view text) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    stop(stop_text::kInteriorNul, "a result string held a NUL byte");
  }
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) stop(stop_text::kSerialization, "out of memory");
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace zepo::json
