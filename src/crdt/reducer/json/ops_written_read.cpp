#include "crdt/reducer/json/ops_written_read.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "crdt/reducer/model/schema.h"
#include "format/json/lexer.h"
#include "format/json/number.h"
#include "format/record/errors.h"
#include "format/text_scan.h"
#include "value/value_text_read.h"

namespace ww::crdt::reducer {
namespace {

using schema::Name;

// Reads forward through the text with the JSON lexer; every reader consumes
// exactly the bytes the writer makes for what it reads, or returns false.
// kSpaced: JSON whitespace may also stand between any two tokens, and values
// take every form (there is no fingerprint to take over the text).
template <bool kSpaced>
class Scanner {
 public:
  explicit Scanner(std::string_view text) : lex_(text, false) {}

  std::size_t at() const { return lex_.index(); }
  std::string_view input() const { return lex_.input(); }
  // At the end, after any spaces where they are taken.
  bool done() { return (kSpaced ? lex_.skip_whitespace() : lex_.peek()) < 0; }

  // Tokens given as text without spaces; strings in it have no escapes.
  [[gnu::always_inline]] bool lit(std::string_view s) {
    if constexpr (!kSpaced) {
      return lex_.eat_literal(s);
    } else {
      // Spaces go between tokens: not inside strings, nor inside a word
      // such as null or true. A text that does not match is left unread.
      const std::size_t start = lex_.index();
      bool in_string = false;
      bool in_word = false;
      for (const char c : s) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!in_string && !(in_word && letter)) lex_.skip_whitespace();
        if (lex_.peek() != static_cast<unsigned char>(c)) {
          lex_.seek(start);
          return false;
        }
        lex_.eat_char();
        if (c == '"') in_string = !in_string;
        in_word = !in_string && letter;
      }
      return true;
    }
  }

  // A string as the writer writes it: raw bytes, with \" and \\ the only
  // escapes taken (control characters, written as other escapes, are refused).
  bool str(std::string& out) {
    if ((kSpaced ? lex_.skip_whitespace() : lex_.peek()) != '"') return false;
    lex_.eat_char();
    out.clear();
    out.append(lex_.take_plain_run());
    for (;;) {
      const int c = lex_.peek();
      if (c == '"') {
        lex_.eat_char();
        return true;
      }
      if (c != '\\' || lex_.left() < 2 || (lex_.at()[1] != '"' && lex_.at()[1] != '\\')) return false;
      out.push_back(static_cast<char>(lex_.at()[1]));
      lex_.advance(2);
      out.append(lex_.take_plain_run());
    }
  }


  // An integer in the form of the writer: no sign but a minus, no leading
  // zero, no fraction or exponent, within the range of its type.
  [[gnu::always_inline]] bool number(json::Number& n) {
    const int c = kSpaced ? lex_.skip_whitespace() : lex_.peek();
    if (c != '-' && !scan::is_digit(static_cast<unsigned char>(c))) return false;
    if (json::read_number_fast(lex_, n)) return true;
    auto r = json::read_number(lex_);
    if (!r.ok()) return false;
    n = *r;
    return true;
  }
  bool u64(std::uint64_t& out) {
    json::Number n{};
    if (!number(n) || n.kind != json::Number::Kind::U64) return false;
    out = n.u;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!u64(v) || v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool i64(std::int64_t& out) {
    json::Number n{};
    if (!number(n)) return false;
    if (n.kind == json::Number::Kind::I64) {
      out = n.i;
      return true;
    }
    if (n.kind != json::Number::Kind::U64 || n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out = static_cast<std::int64_t>(n.u);
    return true;
  }

  // {"counter":5,"replica":"a"}
  bool dot(Dot& d) {
    return lit(schema::kFirst<Name::Counter>) && u64(d.counter) && lit(schema::kNext<Name::Replica>) &&
           str(d.replica) && lit("}");
  }
  // {"dot":{...},"index":0}
  bool element_id(ElementId& id) {
    return lit(schema::kFirst<Name::Dot>) && dot(id.dot) && lit(schema::kNext<Name::Index>) && u32(id.index) &&
           lit("}");
  }

  bool segment(CrdtPathSegment& seg) {
    const std::size_t kind = tag(schema::kSegmentTags);
    bool ok = false;
    schema::with_kind<schema::SegmentMembers>(kind, [&](auto k) {
      constexpr std::size_t kKind = decltype(k)::value;
      seg.kind = static_cast<CrdtPathSegment::Kind>(kKind);
      ok = fields<std::tuple_element_t<kKind, schema::SegmentMembers>>(seg);
    });
    return ok;
  }

  // Spaced: a value in any form, read in one pass. Written: the forms Null,
  // Bool, Int and Str only.
  bool value(Value& v) {
    if constexpr (kSpaced) {
      return read_value_text(lex_, v).ok();
    } else {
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
  template <Name N, class T>
  bool member(T& m) {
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
      constexpr Name kName = decltype(n)::value;
      return lit(schema::kNext<kName>) && member<kName>(schema::member<kName>(r));
    }) && lit("}");
  }

  // {"kind":"<tag>": the kind among `tags`, or tags.size().
  std::size_t tag(rec::Names tags) {
    if (!lit(schema::kFirst<Name::Kind>) || !str(name_)) return tags.size();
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
      constexpr std::size_t kKind = decltype(k)::value;
      ok = fields<std::tuple_element_t<kKind, Family>>(out.template emplace<kKind>());
    });
    return ok;
  }

 private:
  json::Lexer lex_;
  std::string name_;
};

// [record,record,...] and nothing after it but whitespace; the text of
// each record into `texts` when given.
template <bool kSpaced, class Family, class Record, class Variant>
[[gnu::flatten]] bool read_array(std::string_view text, rec::Names tags, Variant Record::*variant, std::vector<Record>& out,
                std::vector<std::string_view>* texts) {
  out.clear();
  if (texts != nullptr) texts->clear();
  Scanner<kSpaced> s(text);
  if (!s.lit("[")) return false;
  if (!s.lit("]")) {
    do {
      const std::size_t start = s.at();
      if (!s.template tagged<Family>(out.emplace_back().*variant, tags)) return false;
      if (texts != nullptr) texts->push_back(s.input().substr(start, s.at() - start));
    } while (s.lit(","));
    if (!s.lit("]")) return false;
  }
  return s.done();
}

}  // namespace

bool read_written_ops(std::string_view text, std::vector<CrdtOp>& ops, std::vector<std::string_view>& texts) {
  return read_array<false, schema::OpMembers>(text, schema::kOpTags, &CrdtOp::op, ops, &texts);
}

bool read_plain_mutations(std::string_view text, std::vector<CrdtMutation>& mutations) {
  return read_array<true, schema::MutationMembers>(text, schema::kMutationTags, &CrdtMutation::mutation, mutations,
                                                   nullptr);
}

}  // namespace ww::crdt::reducer
