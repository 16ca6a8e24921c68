#include "crdt/reducer/json/ops_written_read.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "crdt/reducer/model/schema.h"
#include "format/record/errors.h"
#include "format/text_scan.h"

namespace ww::crdt::reducer {
namespace {

// Reads forward through the text; every reader consumes exactly the bytes
// the writer makes for what it reads, or returns false. kSpaced: JSON
// whitespace may also stand between any two tokens.
template <bool kSpaced>
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return p_; }
  bool done() {
    ws();
    return p_ == end_;
  }

  void ws() {
    if constexpr (kSpaced) {
      while (p_ != end_ && scan::is_json_space(static_cast<unsigned char>(*p_))) ++p_;
    }
  }

  // Tokens given as text without spaces; strings in it have no escapes.
  bool lit(std::string_view s) {
    if constexpr (kSpaced) {
      // Spaces go between tokens: not inside strings, nor inside a word
      // such as null or true.
      // A text that does not match is left unread, as without spaces.
      const char* start = p_;
      bool in_string = false;
      bool in_word = false;
      for (const char c : s) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!in_string && !(in_word && letter)) ws();
        if (p_ == end_ || *p_ != c) {
          p_ = start;
          return false;
        }
        ++p_;
        if (c == '"') in_string = !in_string;
        in_word = !in_string && letter;
      }
      return true;
    }
    if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }

  // A string as the writer writes it: raw bytes, with \" and \\ the only
  // escapes taken (control characters, written as other escapes, are refused).
  bool str(std::string& out) {
    if (!lit("\"")) return false;  // (after any spaces)
    out.clear();
    for (;;) {
      const auto* u = reinterpret_cast<const unsigned char*>(p_);
      const std::size_t left = static_cast<std::size_t>(end_ - p_);
      const std::size_t run = scan::find_string_stop(u, left);
      if (run == left) return false;
      out.append(p_, run);
      p_ += run;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || left - run < 2 || (p_[1] != '"' && p_[1] != '\\')) return false;
      out.push_back(p_[1]);
      p_ += 2;
    }
  }

  // Digits as std::to_chars writes them: no sign, no leading zero.
  bool u64(std::uint64_t& out) {
    ws();
    return digits(out);
  }
  bool digits(std::uint64_t& out) {
    if (p_ == end_ || !scan::is_digit(static_cast<unsigned char>(*p_))) return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
      return p_ == end_ || !scan::is_digit(static_cast<unsigned char>(*p_));
    }
    std::uint64_t v = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (p_ != end_ && scan::is_digit(static_cast<unsigned char>(*p_))) {
      const std::uint64_t d = static_cast<std::uint64_t>(*p_ - '0');
      if (v > (kMax - d) / 10) return false;
      v = v * 10 + d;
      ++p_;
    }
    out = v;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!u64(v) || v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool i64(std::int64_t& out) {
    ws();
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    std::uint64_t magnitude = 0;
    if (!digits(magnitude)) return false;
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
      if (magnitude > kLimit) return false;
      out = static_cast<std::int64_t>(magnitude);
      return true;
    }
    if (magnitude == 0 || magnitude > kLimit + 1) return false;
    out = magnitude == kLimit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  // {"counter":5,"replica":"a"}
  bool dot(Dot& d) {
    using schema::Name;
    return lit(schema::kFirst<Name::Counter>) && u64(d.counter) && lit(schema::kNext<Name::Replica>) &&
           str(d.replica) && lit("}");
  }
  // {"dot":{...},"index":0}
  bool element_id(ElementId& id) {
    using schema::Name;
    return lit(schema::kFirst<Name::Dot>) && dot(id.dot) && lit(schema::kNext<Name::Index>) && u32(id.index) &&
           lit("}");
  }

  bool segment(CrdtPathSegment& seg) {
    const std::size_t kind = tag(schema::kSegmentTags);
    bool ok = false;
    schema::with_kind<schema::SegmentMembers>(kind, [&](auto k) {
      seg.kind = static_cast<CrdtPathSegment::Kind>(k());
      ok = fields<std::tuple_element_t<k, schema::SegmentMembers>>(seg);
    });
    return ok;
  }

  bool value(Value& v) {
    if (lit("{\"Str\":")) {
      std::string s;
      if (!str(s) || !lit("}")) return false;
      v = Value::str(std::move(s));
      return true;
    }
    if (lit("{\"Int\":")) {
      std::int64_t i = 0;
      if (!i64(i) || !lit("}")) return false;
      v = Value::integer(i);
      return true;
    }
    if (lit("\"Null\"")) {
      v = Value::null();
      return true;
    }
    if (lit("{\"Bool\":true}")) {
      v = Value::boolean(true);
      return true;
    }
    if (lit("{\"Bool\":false}")) {
      v = Value::boolean(false);
      return true;
    }
    return false;
  }

  // [item,item,...]
  template <class T, class Read>
  bool list(std::vector<T>& out, Read read) {
    if (!lit("[")) return false;
    if (lit("]")) return true;
    do {
      if (!read(out.emplace_back())) return false;
    } while (lit(","));
    return lit("]");
  }

  // The member named N, in the form of the writer.
  template <schema::Name N, class T>
  bool member(T& m) {
    using schema::Name;
    if constexpr (N == Name::Dot) {
      return dot(m);
    } else if constexpr (N == Name::Path) {
      return list(m, [&](CrdtPathSegment& s) { return segment(s); });
    } else if constexpr (N == Name::Key) {
      return str(m);
    } else if constexpr (N == Name::Value) {
      return value(m);
    } else if constexpr (N == Name::Index || N == Name::DeleteCount) {
      return u64(m);
    } else if constexpr (N == Name::Removed) {
      return list(m, [&](Dot& d) { return dot(d); });
    } else if constexpr (N == Name::After) {
      return lit("null") || element_id(m.emplace());
    } else if constexpr (N == Name::Values) {
      return list(m, [&](Value& v) { return value(v); });
    } else if constexpr (N == Name::Ids) {
      return list(m, [&](ElementId& id) { return element_id(id); });
    } else {
      static_assert(N == Name::Id);
      return element_id(m);
    }
  }

  // The members M of a record after its tag, in the order of the writer,
  // and the closing brace.
  template <class M, class R>
  bool fields(R& r) {
    return schema::all_members<M>([&](auto n) {
      constexpr schema::Name kName = decltype(n)::value;
      return lit(schema::kNext<kName>) && member<kName>(schema::member<kName>(r));
    }) && lit("}");
  }

  // {"kind":"<tag>": the kind among `tags`, or tags.size().
  std::size_t tag(rec::Names tags) {
    if (!lit(schema::kFirst<schema::Name::Kind>) || !str(name_)) return tags.size();
    std::size_t kind = 0;
    while (kind < tags.size() && tags[kind] != name_) ++kind;
    return kind;
  }

  // A record tagged by "kind", whose kinds' members are the tuple Family:
  // the variant alternative that its tag names.
  template <class Family, class Variant>
  bool tagged(Variant& out, rec::Names tags) {
    bool ok = false;
    schema::with_kind<Family>(tag(tags), [&](auto k) {
      ok = fields<std::tuple_element_t<k, Family>>(out.template emplace<k>());
    });
    return ok;
  }

 private:
  const char* p_;
  const char* end_;
  std::string name_;
};

}  // namespace

bool read_written_ops(std::string_view text, std::vector<CrdtOp>& ops, std::vector<std::string_view>& texts) {
  ops.clear();
  texts.clear();
  Scanner<false> s(text);
  if (!s.lit("[")) return false;
  if (!s.lit("]")) {
    do {
      const char* start = s.at();
      if (!s.tagged<schema::OpMembers>(ops.emplace_back().op, schema::kOpTags)) return false;
      texts.emplace_back(start, static_cast<std::size_t>(s.at() - start));
    } while (s.lit(","));
    if (!s.lit("]")) return false;
  }
  return s.done();
}

bool read_plain_mutations(std::string_view text, std::vector<CrdtMutation>& mutations) {
  mutations.clear();
  Scanner<true> s(text);
  if (!s.lit("[")) return false;
  if (!s.lit("]")) {
    do {
      if (!s.tagged<schema::MutationMembers>(mutations.emplace_back().mutation, schema::kMutationTags)) return false;
    } while (s.lit(","));
    if (!s.lit("]")) return false;
  }
  return s.done();
}

}  // namespace ww::crdt::reducer
