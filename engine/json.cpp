/*
 * Holds the parts of JSON reading and writing that do not depend on a type. Reading faults are
 * thrown as DecodeError with a byte position, while a result that cannot be written ends the
 * process through stop. The writer appends to one growing buffer, and sort_members reorders a
 * finished object's members inside it without changing its length. Releasing the buffer passes the
 * block to the caller, who frees it with std::free.
 */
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

void DecodeRules::syntax(const char* what, size_t at) {
  // Gives messages such as "nested too deeply at byte 12".
  std::string msg(what);
  msg += " at byte ";
  msg += std::to_string(at);
  throw DecodeError(msg);
}

void DecodeRules::too_deep(size_t at) { syntax("nested too deeply", at); }

void Reader::fail(std::string_view what) const {
  // A string_view need not end in a NUL, and syntax takes a C string, hence the copy.
  const std::string text(what);
  DecodeRules::syntax(text.c_str(), position());
}

// Accepts plain decimal digits up to max. Signs, fractions, exponents and leading zeros are
// refused instead of being converted.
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
      // Tested before multiplying, so v cannot wrap. With max 255 and v 25, digit 5 gives (255 -
      // 5) / 10 = 25 and passes, while digit 6 gives 24 and fails. The subtraction relies on max
      // being at least 9.
      if (v > (max - d) / 10) fail("number out of range");
      v = v * 10 + d;
      ++pos_;
    }
  }
  if (pos_ < text_.size()) {
    const char n = text_[pos_];
    if (n == '.' || n == 'e' || n == 'E') fail("not a plain integer");
    // Reached only after a first 0, as in "07", because the loop above consumes every digit of
    // other numbers.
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

void stop_not_utf8() { stop(stop_text::kNotUtf8, "invalid UTF-8 sequence"); }

void stop_bad_shape(const char* detail) { stop(stop_text::kBadShape, detail); }

// ---- Writer ----

void Buffer::grow(size_t n) {
  // Doubling keeps many small appends cheap; the sum wins when one append needs more. With 4000
  // bytes used of 4096, adding 5000 asks for 9000, not 8192.
  const size_t wanted = std::max(size_ + n, capacity_ * 2);
  void* grown = std::realloc(data_, wanted);
  // A failed realloc leaves the old block valid and still held in data_. The exception travels to
  // the stop_if_out_of_memory around the encoding.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = wanted;
}

char* Buffer::release() {
  // Adding the terminator may move the block, so data_ is read only afterwards. The fields are
  // then cleared because the block now belongs to the caller.
  put('\0');
  char* text = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

char* Writer::release_c_string() {
  // A C caller would take an inner NUL for the end of the text. The check must come before release
  // adds the real terminator.
  if (std::memchr(out_.data(), '\0', out_.size()) != nullptr) {
    stop(stop_text::kInteriorNul, "a result string held a NUL byte");
  }
  return out_.release();
}

void Writer::uint(uint64_t v) {
  sep();
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room. It writes no
  // terminator, so the length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.put(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
  need_comma_ = true;
}

void Writer::write_escaped(std::string_view s) {
  // Most texts (suits, phases, event types) need no escape at all.
  bool plain = true;
  for (const char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and look like control characters
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out_.put('"');
    out_.put(s);
    out_.put('"');
    return;
  }
  std::string escaped;
  // No quotes are added on this path, so append_escaped has to supply them.
  json_string::append_escaped(escaped, s);
  out_.put(escaped);
}

void Writer::check_utf8(std::string_view s) {
  if (!is_valid_utf8(s)) stop(stop_text::kSerialization, "a string is not valid UTF-8");
}

namespace {
// Byte order of two keys; most keys of a record differ in their first byte.
inline bool key_less(std::string_view a, std::string_view b) {
  // Compared as unsigned bytes, which is also how string_view orders them, so the shortcut and the
  // full comparison agree.
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}
}  // namespace

void Writer::sort_members() {
  // The last entry of objects_ is the index of this object's first member; earlier members belong
  // to the enclosing objects.
  const size_t first = objects_.back();
  objects_.pop_back();
  const size_t n = members_.size() - first;
  const Member* m = members_.data() + first;
  // A member starts at its key's opening quote, so the key begins one byte later.
  auto key_of = [&](const Member& x) { return std::string_view(out_.data() + x.start + 1, x.key_size); };
  bool in_order = true;
  for (size_t i = 1; i < n && in_order; ++i) in_order = key_less(key_of(m[i - 1]), key_of(m[i]));
  if (!in_order && n == 2) {
    // "A,B" -> "B,A": B aside (on the stack when small), A moved to the
    // end, B in front.
    char* text = out_.data();
    // For {"b":1,"a":22 the values are a = 1, comma = 6, end = 13, a_size = 5 and b_size = 6. A
    // moves to 8, B to 1 and the comma to 7, giving {"a":22,"b":1.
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
    // The old and new places of A overlap when A is longer than B plus the comma, so this needs
    // memmove. B must already be set aside.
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
    // Sorts indices and leaves the members alone, because the end of member i is found from the
    // start of its neighbour in the text.
    std::sort(order_.begin(), order_.end(),
              [&](uint32_t a, uint32_t b) { return key_less(key_of(m[a]), key_of(m[b])); });
    scratch_.clear();
    for (size_t k = 0; k < n; ++k) {
      const uint32_t i = order_[k];
      const size_t stop_at = i + 1 < n ? m[i + 1].start - 1 : end;
      if (k > 0) scratch_.push_back(',');
      scratch_.append(out_.data() + m[i].start, stop_at - m[i].start);
    }
    // The same members and the same number of commas fill exactly the same bytes, so starts
    // recorded for enclosing objects stay right.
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

// Copies a finished text into a malloc block with room for the terminator, under the same NUL rule
// as release_c_string. Running out of memory stops the process here instead of throwing.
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
