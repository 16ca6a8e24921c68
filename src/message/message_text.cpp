#include "message/message_text.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diff/patch_text_read.h"
#include "format/binary/json_emit.h"
#include "format/json/compact_json_read.h"
#include "format/json/json_value_read.h"
#include "format/json/text_de.h"
#include "format/record/fields.h"
#include "format/record/list.h"
#include "message/known_kinds.h"
#include "value/value_read.h"
#include "value/value_text_read.h"

namespace ww {
namespace {

using json::TextDe;

// Any error here only means "take the generic road": its text is never shown.
Error refused() { return rec::custom("not read directly"); }

// Looks ahead, without reading, at an object whose "{" is at `i`: the kind
// when its first member is "t" holding a known tag in plain text (no
// escapes), else kNone. The reader then checks everything again as it
// reads, so this only has to be right when it names a kind.
std::size_t peek_known_kind(std::string_view in, std::size_t i) {
  json::Lexer lex(in.substr(i + 1), false);
  if (lex.skip_whitespace() != '"' || !lex.eat_literal("\"t\"")) return msg_kinds::kNone;
  if (lex.skip_whitespace() != ':') return msg_kinds::kNone;
  lex.eat_char();
  if (lex.skip_whitespace() != '"') return msg_kinds::kNone;
  lex.eat_char();
  const std::string_view tag = lex.take_plain_run();
  if (lex.peek() != '"') return msg_kinds::kNone;
  return msg_kinds::find_tag(tag);
}

// ---- members, as the generic road reads them from the parsed object ----

// What the flat passes over free-form members work on, kept for the whole
// message.
using Scratch = binary::EmitScratch;

Result<Message> read_message(TextDe& de, Scratch& scratch);

Status read_member(TextDe& de, Scratch&, std::uint64_t& out) { return rec::assign(out, rec::read_u64(de)); }
Status read_member(TextDe& de, Scratch&, std::string& out) { return rec::assign(out, rec::read_string(de)); }
Status read_member(TextDe& de, Scratch&, Value& out) { return read_value_text(de.lexer(), out); }
Status read_member(TextDe& de, Scratch&, Patch& out) { return rec::assign(out, read_patch_text(de)); }
// Free-form JSON: straight into the compact text of what the generic road
// parses (keys in order, the last of a repeated key kept), no tree built.
Result<CompactJson> read_compact(TextDe& de, Scratch& scratch) {
  std::string text;
  if (!json::read_compact_json(de.lexer(), text, &scratch)) return refused();
  return CompactJson::from_text(std::move(text));
}
Status read_member(TextDe& de, Scratch& scratch, CompactJson& out) { return rec::assign(out, read_compact(de, scratch)); }
Status read_member(TextDe& de, Scratch& scratch, std::vector<CompactJson>& out) {
  return rec::assign(out, rec::read_list<CompactJson>(de, [&](TextDe& d) { return read_compact(d, scratch); }));
}
Status read_member(TextDe& de, Scratch& scratch, std::vector<Message>& out) {
  return rec::assign(out, rec::read_list<Message>(de, [&](TextDe& d) { return read_message(d, scratch); }));
}
// Null is absent.
template <class T>
Status read_member(TextDe& de, Scratch& scratch, std::optional<T>& out) {
  json::Lexer& lex = de.lexer();
  if (lex.skip_whitespace() == 'n') {
    lex.eat_char();
    return lex.expect_ident("ull");
  }
  return read_member(de, scratch, out.emplace());
}

// A key, looked at in place: the index of the member it names among
// `names`, names.size() for "t", or npos.
struct KeyIndex : rec::Visitor<KeyIndex, std::size_t> {
  [[maybe_unused]] static constexpr bool kBorrowsStr = true;
  rec::Names names;
  explicit KeyIndex(rec::Names n) : names(n) {}
  std::string expecting() const { return "a member name"; }
  Result<std::size_t> visit_str(rec::Ctx, std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == key) return i;
    }
    if (key == "t") return names.size();
    return std::size_t(-1);
  }
};

// The tag's text, already known from the look ahead: only read past.
struct SkipStr : rec::Visitor<SkipStr, bool> {
  [[maybe_unused]] static constexpr bool kBorrowsStr = true;
  std::string expecting() const { return "a string"; }
  Result<bool> visit_str(rec::Ctx, std::string_view) { return true; }
};

// The object of kind M, "t" first: each member read once with its own
// reader; any other member, a repeat, or a missing required member refuses.
template <class M, const auto& kNames, auto... kMembers>
struct KindVisitor : rec::Visitor<KindVisitor<M, kNames, kMembers...>, M> {
  static constexpr std::uint64_t kRequired = msg_kinds::required_members<kMembers...>();
  Scratch* scratch;
  std::string expecting() const { return "a message"; }

  template <class Map>
  Result<M> visit_map(rec::Ctx, Map& map) {
    M m;
    std::uint64_t present = 0;
    bool tag_read = false;
    for (;;) {
      std::size_t i = 0;
      WW_TRY_ASSIGN(bool more, map.next_key([&](auto& kd) -> Status {
        WW_TRY_ASSIGN(i, kd.str(KeyIndex(kNames)));
        return {};
      }));
      if (!more) break;
      if (!tag_read) {
        if (i != kNames.size()) return refused();
        tag_read = true;
        WW_TRY(map.next_value([](TextDe& d) -> Status {
          auto r = d.str(SkipStr{});
          if (!r.ok()) return r.take_error();
          return {};
        }));
        continue;
      }
      if (i >= kNames.size() || (present >> i) & 1) return refused();
      WW_TRY(map.next_value([&](TextDe& d) { return read_one(d, i, std::index_sequence_for<decltype(kMembers)...>{}, m); }));
      present |= std::uint64_t{1} << i;
    }
    if ((kRequired & ~present) != 0) return refused();
    return m;
  }

  template <std::size_t... I>
  Status read_one(TextDe& d, std::size_t i, std::index_sequence<I...>, M& m) {
    Status s;
    (void)((i == I ? (s = read_member(d, *scratch, m.*kMembers), true) : false) || ...);
    return s;
  }
};

// The known message whose "{" is next, of kind k.
Result<Message> read_kind(TextDe& de, Scratch& scratch, std::size_t k) {
  return msg_kinds::visit_kind(k, [&]<class M, const auto& kNames, auto... kMembers>() -> Result<Message> {
    WW_TRY_ASSIGN(M m, de.map(KindVisitor<M, kNames, kMembers...>{{}, &scratch}));
    return Message(std::move(m));
  });
}

// A message read directly: a known one whose "t" comes first, or an
// unknown one (as compact text, which must then name no known kind: a
// known message with "t" elsewhere is left to the generic road).
Result<Message> read_message(TextDe& de, Scratch& scratch) {
  json::Lexer& lex = de.lexer();
  if (lex.skip_whitespace() == '{') {
    const std::size_t k = peek_known_kind(lex.input(), lex.index());
    if (k != msg_kinds::kNone) return read_kind(de, scratch, k);
  }
  WW_TRY_ASSIGN(CompactJson v, read_compact(de, scratch));
  if (msg_kinds::kind_of_compact(v.text()) != msg_kinds::kNone) return refused();
  return Message(msg::Unknown{std::move(v)});
}

}  // namespace

std::optional<Message> read_message_text(std::string_view text, bool validate_utf8) {
  TextDe de(text, validate_utf8);
  Scratch scratch;
  Result<Message> m = read_message(de, scratch);
  if (!m.ok() || !de.end().ok()) return std::nullopt;
  return m.take();
}

}  // namespace ww
