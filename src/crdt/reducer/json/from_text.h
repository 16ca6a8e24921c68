// What the readers of this folder share about JSON text, which they read in
// one pass first, and JSON held whole, which they read as the general reader
// does.
#pragma once

#include <type_traits>

#include "crdt/reducer/model/schema.h"
#include "format/json/lexer.h"
#include "format/json/text_de.h"

namespace ww::crdt::reducer {

// Whether a deserializer reads JSON text.
template <class D>
inline constexpr bool kFromText = std::is_same_v<std::remove_cvref_t<D>, json::TextDe>;

// Whether the value ahead is an array, or an object whose first key is the
// tag "kind" written plainly: a record tagged by a member inside it that the
// one pass can read. The lexer is left where it was (but for whitespace).
inline bool tag_stands_first(json::Lexer& lex) {
  const int c = lex.skip_whitespace();
  if (c == '[') return true;
  if (c != '{') return false;
  const json::Lexer::Mark at = lex.mark();
  lex.eat_char();
  bool first = lex.skip_whitespace() == '"';
  if (first) {
    lex.eat_char();
    first = lex.eat_literal(schema::kTag) && lex.peek() == '"';
  }
  lex.reset(at);
  return first;
}

}  // namespace ww::crdt::reducer
