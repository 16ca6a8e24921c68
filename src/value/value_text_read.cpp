/*
 * Reads a tagged Value from JSON text in one pass, straight from the lexer, and gives up on
 * anything it does not fully recognise. TextReader::value reads the tag object and hands the
 * payload to a per-kind step, and list and map recurse back into value. Every array and object is
 * bracketed by the lexer's enter and leave, and list and map gather their parts in the Scratch
 * that all nesting levels share. Any mismatch returns false without an error text.
 * read_value_text_whole then reads the whole input again with the general reader, which produces
 * the real error.
 */
#include "value/value_text_read.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "format/json/number.h"
#include "format/json/text_de.h"

namespace ww {
namespace {

using json::Lexer;
using json::Number;

// Holds the lexer and scratch by reference, so it must not outlive either of them.
class TextReader {
 public:
  TextReader(Lexer& lex, value_read::Scratch& scratch) : lex_(lex), scratch_(scratch) {}

  // Example: {"Int":-7} gives the name Int, then its kind index, the colon, the payload -7 and
  // finally the closing brace.
  bool value(Value& out) {
    const int c = lex_.skip_whitespace();
    if (c == '"') {
      std::string_view name;
      // The bare string form is only "Null", and out is left as it came in, which is Null on
      // entry.
      if (!text(name) || name != "Null") return false;
      return true;
    }
    // enter() can fail, so its status is checked before the brace is consumed.
    if (c != '{' || !lex_.enter().ok()) return false;
    lex_.eat_char();
    std::string_view name;
    if (lex_.skip_whitespace() != '"' || !text(name)) return false;
    // The kind is known before the payload is read, so a name held in the
    // lexer's scratch space (escaped) may be overwritten then.
    const std::size_t kind = kind_of(name);
    // kind_of returns the table size for an unknown name, so any unknown tag is left to the
    // general reader.
    if (kind == kValueKindNames.size() || !lex_.expect_colon().ok()) return false;
    if (!payload(static_cast<Value::Kind>(kind), out)) return false;
    if (lex_.skip_whitespace() != '}') return false;
    lex_.eat_char();
    lex_.leave();
    return true;
  }

 private:
  // Linear search, so the returned index is used directly as a Value::Kind. The name table's order
  // must therefore match the enum's order.
  static std::size_t kind_of(std::string_view name) {
    std::size_t k = 0;
    while (k < kValueKindNames.size() && kValueKindNames[k] != name) ++k;
    return k;
  }

  // The string ahead, its opening quote next; valid until the next string.
  bool text(std::string_view& out) {
    // Consumes the opening quote, which the caller has already seen through skip_whitespace.
    lex_.eat_char();
    Result<std::string_view> s = lex_.read_str();
    if (!s.ok()) return false;
    out = *s;
    return true;
  }

  // Anything not starting with '-' or a digit (a string, true, null) is refused at once. The fast
  // number path is tried first and the full number reader second.
  bool number(Number& out) {
    const int c = lex_.skip_whitespace();
    if (c != '-' && (c < '0' || c > '9')) return false;
    if (json::read_number_fast(lex_, out)) return true;
    Result<Number> n = json::read_number(lex_);
    if (!n.ok()) return false;
    out = *n;
    return true;
  }

  // The first letter was already matched by the caller, so only the rest is checked: for true, the
  // caller sees 't' and this checks "rue".
  bool ident(const char* rest) {
    lex_.eat_char();
    return lex_.expect_ident(rest).ok();
  }

  // As the general reader's visitors take each payload.
  bool payload(Value::Kind kind, Value& out) {
    Number n;
    switch (kind) {
      // The tagged object form {"Null":null} yields Null, which out already holds.
      case Value::Kind::Null: return lex_.skip_whitespace() == 'n' && ident("ull");
      case Value::Kind::Bool: {
        const int c = lex_.skip_whitespace();
        if (c == 't' && ident("rue")) {
          out.emplace<Value::Kind::Bool>(true);
          return true;
        }
        if (c == 'f' && ident("alse")) {
          out.emplace<Value::Kind::Bool>(false);
          return true;
        }
        return false;
      }
      case Value::Kind::Int:
        if (!number(n)) return false;
        // Any I64 is accepted, and a U64 only up to INT64_MAX. For example, 9223372036854775808
        // arrives as U64 above that limit, so it is refused.
        if (n.kind == Number::Kind::I64) {
          out.emplace<Value::Kind::Int>(n.i);
        } else if (n.kind == Number::Kind::U64 && n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
          out.emplace<Value::Kind::Int>(static_cast<std::int64_t>(n.u));
        } else {
          return false;
        }
        return true;
      case Value::Kind::Float:
        if (!number(n)) return false;
        switch (n.kind) {
          // Integers are accepted for Float and converted, so {"Float":2} gives 2.0.
          case Number::Kind::U64: out.emplace<Value::Kind::Float>(static_cast<double>(n.u)); break;
          case Number::Kind::I64: out.emplace<Value::Kind::Float>(static_cast<double>(n.i)); break;
          case Number::Kind::F64: out.emplace<Value::Kind::Float>(n.f); break;
        }
        return true;
      case Value::Kind::Str: {
        std::string_view s;
        if (lex_.skip_whitespace() != '"' || !text(s)) return false;
        // Stored at once, because the view is valid only until the lexer reads its next string.
        out.emplace<Value::Kind::Str>(s);
        return true;
      }
      case Value::Kind::List: return list(out);
      case Value::Kind::Map: return map(out);
      case Value::Kind::Submodel:
        // The reader gives a signed kind only to negative integers.
        if (!number(n) || n.kind != Number::Kind::U64) return false;
        out.emplace<Value::Kind::Submodel>(ModelId{n.u});
        return true;
    }
    return false;
  }

  // An empty list skips the loop. A trailing comma makes value() meet ']' and fail, which hands
  // the whole text to the general reader.
  bool list(Value& out) {
    if (lex_.skip_whitespace() != '[' || !lex_.enter().ok()) return false;
    lex_.eat_char();
    value_read::ListGather items(scratch_);
    if (lex_.skip_whitespace() != ']') {
      for (;;) {
        Value item;
        if (!value(item)) return false;
        items.add(std::move(item));
        const int c = lex_.skip_whitespace();
        if (c == ']') break;
        if (c != ',') return false;
        lex_.eat_char();
      }
    }
    // Consumes the closing ']' that ended the loop or the empty check.
    lex_.eat_char();
    lex_.leave();
    items.finish(out);
    return true;
  }

  bool map(Value& out) {
    if (lex_.skip_whitespace() != '{' || !lex_.enter().ok()) return false;
    lex_.eat_char();
    value_read::MapGather members(scratch_);
    int c = lex_.skip_whitespace();
    if (c != '}') {
      for (;;) {
        std::string_view key;
        if (c != '"' || !text(key)) return false;
        // The key is added before value() runs, since reading any string inside the value would
        // overwrite this view.
        members.add_key(key);
        Value v;
        if (!lex_.expect_colon().ok() || !value(v)) return false;
        members.set_value(std::move(v));
        c = lex_.skip_whitespace();
        if (c == '}') break;
        if (c != ',') return false;
        lex_.eat_char();
        // The next key must begin with a quote. An empty member after a comma, or a trailing
        // comma, fails at the check at the loop's top.
        c = lex_.skip_whitespace();
      }
    }
    lex_.eat_char();
    lex_.leave();
    members.finish(out);
    return true;
  }

  Lexer& lex_;
  value_read::Scratch& scratch_;
};

}  // namespace

// The caller's Scratch can be reused across many reads.
bool read_value_text(Lexer& lex, Value& out, value_read::Scratch& scratch) {
  return TextReader(lex, scratch).value(out);
}

Status read_value_text(Lexer& lex, Value& out) {
  value_read::Scratch scratch;
  // This text is never shown; it only signals that the general reader must take over.
  if (!read_value_text(lex, out, scratch)) return Error::custom("left to the general reader");
  return {};
}

Result<Value> read_value_text_whole(std::string_view text, bool validate_utf8) {
  {
    Lexer lex(text, validate_utf8);
    value_read::Scratch scratch;
    Value out;
    // Success also needs the input fully consumed. For {"Int":1} x, the leftover x makes the
    // general reader run and report it.
    if (read_value_text(lex, out, scratch) && lex.skip_whitespace() < 0) return out;
  }
  // The general reader reads the whole input from the start, so a partial first pass leaves no
  // trace.
  return json::read_whole(text, validate_utf8, [](json::TextDe& de) { return read_value(de); });
}

}  // namespace ww
