/*
 * Reads one JSON value from the lexer without recursion and feeds it token by token into a
 * JsonEmit that builds the compact text. The emitter's stack of open containers decides, after
 * each value, which closing byte is expected and whether a comma must be followed by a key.
 * Containers go through lex.enter and lex.leave so that the lexer's nesting limit applies. Any
 * malformed token returns false at once.
 */
#include "format/json/compact_json_read.h"

#include <cstddef>
#include <string_view>

#include "format/binary/json_emit.h"
#include "format/json/number.h"

namespace ww::json {

bool read_compact_json(Lexer& lex, std::string& text, binary::EmitScratch* scratch) {
  // Nesting is the lexer's to count: the emitter sets no limit of its own.
  binary::JsonEmit emit(text, 64, lex.input(), static_cast<std::size_t>(-1), scratch);
  // A member's key and its colon, `c` the byte ahead.
  const auto key = [&](int c) {
    if (c != '"') return false;
    lex.eat_char();
    Result<std::string_view> k = lex.read_str();
    if (!k.ok()) return false;
    emit.start_item();
    emit.key(*k);
    return lex.expect_colon().ok();
  };
  for (;;) {
    // A value.
    int c = lex.skip_whitespace();
    // Every value, whether top-level, an array element or a member value, starts an item, and the
    // key lambda starts one for each key too.
    emit.start_item();
    switch (c) {
      case '{':
      case '[': {
        lex.eat_char();
        if (!lex.enter().ok()) return false;
        // The count is unknown, so the container is opened without a definite length and ends only
        // at an explicit close.
        emit.open(c == '{', 0, false);
        const int next = lex.skip_whitespace();
        // An empty container is closed at once, and leave balances the enter above.
        if (next == (c == '{' ? '}' : ']')) {
          lex.eat_char();
          lex.leave();
          emit.close();
          break;
        }
        // For an array, the next pass reads the first element; for an object, the key and colon
        // are read first.
        if (c == '[') continue;
        if (!key(next)) return false;
        continue;
      }
      case '"': {
        lex.eat_char();
        Result<std::string_view> s = lex.read_str();
        if (!s.ok()) return false;
        emit.str(*s);
        break;
      }
      case 'n':
        lex.eat_char();
        if (!lex.expect_ident("ull").ok()) return false;
        emit.null();
        break;
      case 't':
        lex.eat_char();
        if (!lex.expect_ident("rue").ok()) return false;
        emit.boolean(true);
        break;
      case 'f':
        lex.eat_char();
        if (!lex.expect_ident("alse").ok()) return false;
        emit.boolean(false);
        break;
      default: {
        // Only '-' or a digit can start a number; any other byte fails here.
        if (c != '-' && (c < '0' || c > '9')) return false;
        const Result<Number> n = read_number(lex);
        if (!n.ok()) return false;
        switch (n->kind) {
          case Number::Kind::U64: emit.u64(n->u); break;
          case Number::Kind::I64: emit.i64(n->i); break;
          case Number::Kind::F64: emit.f64(n->f); break;
        }
      }
    }
    // After a value: close what ends here, up to a comma or the end.
    for (;;) {
      // Depth 0 means the top-level value is complete, so bytes after it are left unread.
      if (emit.depth() == 0) {
        emit.finish();
        return true;
      }
      c = lex.skip_whitespace();
      const bool map = emit.top_is_map();
      if (c == (map ? '}' : ']')) {
        lex.eat_char();
        lex.leave();
        emit.close();
        continue;
      }
      // A mismatched closer, such as ']' inside an object, also ends up here.
      if (c != ',') return false;
      lex.eat_char();
      if (!map) break;
      // A trailing comma such as {"a":1,} fails here, because the byte ahead is not a quote.
      if (!key(lex.skip_whitespace())) return false;
      break;
    }
  }
}

}  // namespace ww::json
