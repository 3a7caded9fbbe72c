/*
 * Writes and reads the game records' JSON by two roads, as plain text or as a tree. The writers
 * keep state between calls: a key belongs to the value written right after it, and a container
 * opened must be closed before its parent gets another value. The readers are pulled in order,
 * each value being read or skipped before the next key or element is asked for. Faults of type,
 * range or syntax end in TypeError, and readJsonValue joins the roads by building a tree from the
 * text reader.
 */
#include "app/game/json_text.hpp"

#include <charconv>
#include <climits>

#include "common/json_string.hpp"

namespace zepo::game {

namespace {

// Serves both readers' failure messages, since both describe a value by the same json_pull::Kind.
const char* kindName(json_pull::Kind k) {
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
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room here.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

void TextWriter::string(std::string_view s) {
  // Checked before sep(), so a refused text leaves neither a comma nor half a value in the output.
  if (!json_string::valid_utf8(s)) throw TypeError("text is not valid UTF-8");
  sep();
  std::string escaped;
  json_string::append_escaped(escaped, s);
  put(escaped);
}

void TreeWriter::string(std::string_view s) {
  if (!json_string::valid_utf8(s)) throw TypeError("text is not valid UTF-8");
  place(Json(std::string(s)));
}

// The returned reference goes onto open_ when the value is a container. It stays valid because the
// parent gets no further value, and so cannot reallocate, until that child is closed.
Json& TreeWriter::place(Json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return root_;
  }
  Json& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return parent.back();
  }
  // Each key of a record is written once: no search for an earlier one.
  auto& members = parent.get_ref<Json::object_t&>();
  if (members.size() == members.capacity()) {
    // The members' keys are const, so growing the vector itself would copy
    // every member's whole value: their values move to a larger one instead.
    Json::object_t grown;
    // Room goes from 2 to 4 to 8 members; the constant covers an object with no room yet.
    grown.reserve(std::max(2 * members.size(), kObjectRoom));
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    members.swap(grown);
  }
  // key_ is left unspecified by the move, so key() must be called again before the object's next
  // value.
  members.emplace_back(std::move(key_), std::move(value));
  return members.back().second;
}

// ---------------------------------------------------------------- reader

void ReplyRules::syntax(const char* what, size_t at) {
  throw TypeError(std::string("reply is not valid JSON: ") + what + " at byte " + std::to_string(at));
}

void ReplyRules::too_deep(size_t at) {
  throw TypeError("reply is nested deeper than " + std::to_string(max_depth) + " levels at byte " +
                  std::to_string(at));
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

// The message names the kind found at the current position, so call this before the value is
// taken.
void TextReader::typeFailure(std::string_view what, std::string_view expected) {
  throw TypeError(std::string(what) + ": expected " + std::string(expected) + ", got " + kindName(peek()));
}

void TextReader::missingKey(std::string_view key) {
  throw TypeError("key \"" + std::string(key) + "\": required value is missing");
}

int TextReader::readInt(std::string_view what) {
  // The common form: a few digits without a leading zero, not followed by
  // a fraction or an exponent.
  skip_ws();
  {
    // Works on a local index and moves pos_ only on success, so every other form reaches the
    // general path untouched. For "-12," the digits give 12, the comma ends them and -12 is
    // returned with pos_ at the comma. Ten digits cannot overflow v; an eleventh makes `ends`
    // false, while 2147483648 ends properly but fails the range test.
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
  skip_number();
  long long v = 0;
  const char* first = text_.data() + start;
  auto res = std::from_chars(first, text_.data() + pos_, v);
  if (res.ec != std::errc() || v < INT_MIN || v > INT_MAX) {
    // Back to the number's start, or typeFailure would describe whatever follows it.
    pos_ = start;
    typeFailure(what, "integer in range");
  }
  return static_cast<int>(v);
}

bool TextReader::readBool(std::string_view what) {
  if (peek() != Kind::boolean) typeFailure(what, "boolean");
  const bool v = text_[pos_] == 't';
  skip_literal(v ? "true" : "false");
  return v;
}

std::string TextReader::readString(std::string_view what) {
  if (peek() != Kind::string) typeFailure(what, "text");
  std::string out;
  const std::string_view v = read_string(out);
  // An escaped string was decoded into `out` and is already in place; otherwise the view points
  // into the reply and must be copied.
  if (v.data() != out.data()) out.assign(v);
  return out;
}

// ---------------------------------------------------------------- tree reader

TreeReader::Kind TreeReader::peek() const {
  switch (next_->type()) {
    case Json::value_t::object: return Kind::object;
    case Json::value_t::array: return Kind::list;
    case Json::value_t::string: return Kind::string;
    case Json::value_t::boolean: return Kind::boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Kind::integer;
    case Json::value_t::number_float: return Kind::number;
    default: return Kind::null;
  }
}

void TreeReader::typeFailure(std::string_view what, std::string_view expected) const {
  throw TypeError(std::string(what) + ": expected " + std::string(expected) + ", got " + kindName(peek()));
}

// Moves to the next member or element of the innermost level; false (and
// the level closed) when there is none.
bool TreeReader::step() {
  // The level's iterator already stands past the value handed out last, so closing an inner level
  // needs no repair of the outer one. In {"a":[1,2],"b":3} the outer level points at "b" while the
  // list is read.
  Level& level = levels_.back();
  if (level.next == level.end) {
    levels_.pop_back();
    return false;
  }
  next_ = &*level.next;
  return true;
}

void TreeReader::beginObject(std::string_view what) {
  if (!next_->is_object()) typeFailure(what, "object");
  levels_.push_back({next_->cbegin(), next_->cend()});
}

bool TreeReader::nextKey(std::string_view& key) {
  if (!step()) return false;
  Level& level = levels_.back();
  // The view refers to the key stored in the tree, so it outlives both the iterator's advance and
  // later reads.
  key = level.next.key();
  ++level.next;
  return true;
}

bool TreeReader::beginList(std::string_view what) {
  if (!next_->is_array()) typeFailure(what, "list");
  levels_.push_back({next_->cbegin(), next_->cend()});
  // The first element is fetched at once. An empty list gives false with its level already closed,
  // so a further nextElement() would act on the enclosing level.
  return nextElement();
}

bool TreeReader::nextElement() {
  if (!step()) return false;
  ++levels_.back().next;
  return true;
}

int TreeReader::readInt(std::string_view what) {
  // Must come first: is_number_integer() is also true for unsigned values, and
  // 18446744073709551615 read as int64 would turn into -1 and pass the range test.
  if (next_->is_number_unsigned()) {
    const auto v = next_->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) typeFailure(what, "integer in range");
    return static_cast<int>(v);
  }
  if (next_->is_number_integer()) {
    const auto v = next_->get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) typeFailure(what, "integer in range");
    return static_cast<int>(v);
  }
  typeFailure(what, "integer");
}

bool TreeReader::readBool(std::string_view what) {
  if (!next_->is_boolean()) typeFailure(what, "boolean");
  return next_->get<bool>();
}

std::string_view TreeReader::readStringView(std::string_view what) {
  if (!next_->is_string()) typeFailure(what, "text");
  // Views the tree's own string, so the tree must stay alive and unchanged while the view is used.
  return next_->get_ref<const std::string&>();
}

// Calls itself for members and elements; the reader's nesting limit also bounds this recursion.
Json readJsonValue(TextReader& r) {
  switch (r.peek()) {
    case TextReader::Kind::object: {
      Json object = Json::object();
      // Room for a small object's members (an event's), which then never
      // copy each other as the object grows.
      object.get_ref<Json::object_t&>().reserve(4);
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
      // The sign picks the type, as from_chars takes no minus for an unsigned. An integer too
      // large for its type, such as 18446744073709551616, falls through and is kept as a double.
      if (text.front() == '-') {
        std::int64_t v = 0;
        if (std::from_chars(text.data(), end, v).ec == std::errc()) return Json(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(text.data(), end, v).ec == std::errc()) return Json(v);
      }
      return Json(json_pull::number_value(text));
    }
    case TextReader::Kind::number: return Json(json_pull::number_value(r.rawValue()));
  }
  return Json();
}

}  // namespace zepo::game
