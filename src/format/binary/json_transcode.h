// The generic conversions between JSON text and either byte format in one
// pass, without building a JsonValue: the same bytes and the same errors as
// reading into a JsonValue and writing it out, with objects put in key
// order as they close (see member_order.h). Written once over the byte
// format's writer (msgpack::Writer, cbor::Writer) and reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary/member_order.h"
#include "format/json/json_writer.h"
#include "format/json/text_de.h"
#include "format/record/visitor.h"
#include "format/result.h"

namespace ww::binary {

// Internal linkage on purpose: each transcoder's file gets its own copy,
// which the compiler inlines as freely as code of that file alone (as it
// does not for a function that other files might share).
namespace {

// A key, copied to the member stack as it is read. The first key of an
// object is classified from a borrowed text (as json::FirstKeyVisitor
// reads it); later keys are owned strings, which also take UTF-8 bytes (as
// rec::StringVisitor does).
template <bool First>
struct KeyVisitor : rec::Visitor<KeyVisitor<First>, bool> {
  static constexpr bool kBorrowsStr = First;
  MemberOrder* order = nullptr;
  std::size_t start = 0;
  std::string expecting() const { return First ? "a string key" : "a string"; }
  Result<bool> visit_str(rec::Ctx, std::string_view v) {
    order->add(v, start);
    return true;
  }
  Result<bool> visit_bytes(rec::Ctx c, std::string_view v) {
    if (First) return this->refuse(c, rec::Unexpected::of(rec::Unexpected::Kind::Bytes));
    if (!is_valid_utf8(v)) return this->refuse_value(c, rec::Unexpected::of(rec::Unexpected::Kind::Bytes));
    order->add(v, start);
    return true;
  }
};

// Reads the key of a member whose bytes start at `start` in the output.
template <class KD>
Status read_key(KD& kd, bool first, MemberOrder& order, std::size_t start) {
  Result<bool> r = first ? kd.str(KeyVisitor<true>{{}, &order, start}) : kd.str(KeyVisitor<false>{{}, &order, start});
  if (!r.ok()) return r.take_error();
  return {};
}

// The one byte kept at `at` for the header of an array or a map
// (`short_form`: W::kShortArray or W::kShortMap) becomes the shortest header
// for `n` items; only containers of W::kShortCount or more move their bytes
// to make room.
template <class W>
void fix_count(json::TextOut& out, std::size_t at, std::uint8_t short_form, std::uint64_t n) {
  if (n < W::kShortCount) {
    out.data()[at] = static_cast<char>(short_form | n);
    return;
  }
  std::string head;
  if (short_form == W::kShortMap) {
    W::put_map_header(head, n);
  } else {
    W::put_array_header(head, n);
  }
  const std::size_t size = out.size();
  const std::size_t extra = head.size() - 1;
  out.room(extra);
  char* base = out.data();
  std::memmove(base + at + head.size(), base + at + 1, size - at - 1);
  std::memcpy(base + at, head.data(), head.size());
  out.advance(base + size + extra);
}

// Writes the byte format for what the JSON text reader finds.
template <class W>
struct BinaryOut : rec::Visitor<BinaryOut<W>, bool> {
  json::TextOut* out;
  MemberOrder* order;

  std::string expecting() const { return "any valid JSON value"; }
  Result<bool> visit_unit(rec::Ctx) { W::put_null(*out); return true; }
  Result<bool> visit_bool(rec::Ctx, bool v) { W::put_bool(*out, v); return true; }
  Result<bool> visit_i64(rec::Ctx, std::int64_t v) { W::put_int(*out, v); return true; }
  Result<bool> visit_u64(rec::Ctx, std::uint64_t v) { W::put_uint(*out, v); return true; }
  Result<bool> visit_f64(rec::Ctx, double v) {
    if (v - v != 0) {
      W::put_null(*out);  // as a JsonValue holds it; the JSON reader makes none
    } else {
      W::put_f64(*out, v);
    }
    return true;
  }
  Result<bool> visit_str(rec::Ctx, std::string_view v) { W::put_str(*out, v); return true; }

  template <class S>
  Result<bool> visit_seq(rec::Ctx, S& seq) {
    const std::size_t header = out->size();
    out->put('\0');
    std::uint64_t n = 0;
    for (;;) {
      WW_TRY_ASSIGN(bool more, seq.next([&](auto& de) -> Status {
        WW_TRY(de.any(*this));
        return {};
      }));
      if (!more) break;
      ++n;
    }
    fix_header(header, W::kShortArray, n);
    return true;
  }

  template <class M>
  Result<bool> visit_map(rec::Ctx, M& map) {
    const std::size_t header = out->size();
    out->put('\0');
    const MemberOrder::Frame frame = order->open();
    bool first = true;
    for (;;) {
      const std::size_t start = out->size();
      WW_TRY_ASSIGN(bool more, map.next_key([&](auto& kd) { return read_key(kd, first, *order, start); }));
      if (!more) break;
      first = false;
      // The key goes out from the member stack: the reader's view of it may
      // not outlive the call.
      W::put_str(*out, order->last_key());
      WW_TRY(map.next_value([&](auto& de) -> Status {
        WW_TRY(de.any(*this));
        return {};
      }));
      order->end_member(out->size());
    }
    std::size_t end = out->size();
    const std::size_t n = order->close(frame, out->data(), header + 1, end, {});
    out->truncate(end);
    fix_header(header, W::kShortMap, n);
    return true;
  }

  void fix_header(std::size_t at, std::uint8_t short_form, std::uint64_t n) { fix_count<W>(*out, at, short_form, n); }
};

// Writes compact JSON text for what a byte-format reader finds.
struct JsonOut : rec::Visitor<JsonOut, bool> {
  json::TextOut* out;
  MemberOrder* order;

  std::string expecting() const { return "any valid JSON value"; }
  Result<bool> visit_unit(rec::Ctx) { out->put("null"); return true; }
  Result<bool> visit_none(rec::Ctx) { out->put("null"); return true; }
  template <class D>
  Result<bool> visit_some(rec::Ctx, D& de) { return de.any(*this); }
  Result<bool> visit_bool(rec::Ctx, bool v) { out->put(v ? std::string_view("true") : std::string_view("false")); return true; }
  Result<bool> visit_i64(rec::Ctx, std::int64_t v) { json::append_i64(v, *out); return true; }
  Result<bool> visit_u64(rec::Ctx, std::uint64_t v) { json::append_u64(v, *out); return true; }
  // Only CBOR hands over integers this wide.
  Result<bool> visit_wide(rec::Ctx, const rec::WideInt& v) {
    if (v.hi == 0 && !v.negative) {
      json::append_u64(v.lo, *out);
      return true;
    }
    if (v.hi == 0 && v.lo <= static_cast<std::uint64_t>(INT64_MAX)) {
      json::append_i64(-1 - static_cast<std::int64_t>(v.lo), *out);
      return true;
    }
    return rec::custom("JSON number out of range");
  }
  Result<bool> visit_f64(rec::Ctx, double v) { json::append_f64(v, *out); return true; }
  Result<bool> visit_str(rec::Ctx, std::string_view v) { json::append_str(v, *out); return true; }

  template <class S>
  Result<bool> visit_seq(rec::Ctx, S& seq) {
    out->put('[');
    bool first = true;
    for (;;) {
      if (!first) out->put(',');
      WW_TRY_ASSIGN(bool more, seq.next([&](auto& de) -> Status {
        WW_TRY(de.any(*this));
        return {};
      }));
      if (!more) {
        if (!first) out->truncate(out->size() - 1);
        break;
      }
      first = false;
    }
    out->put(']');
    return true;
  }

  template <class M>
  Result<bool> visit_map(rec::Ctx, M& map) {
    out->put('{');
    const std::size_t content = out->size();
    const MemberOrder::Frame frame = order->open();
    bool first = true;
    for (;;) {
      if (!first) out->put(',');
      const std::size_t start = out->size();
      WW_TRY_ASSIGN(bool more, map.next_key([&](auto& kd) { return read_key(kd, first, *order, start); }));
      if (!more) {
        if (!first) out->truncate(out->size() - 1);
        break;
      }
      first = false;
      json::append_str(order->last_key(), *out);
      out->put(':');
      WW_TRY(map.next_value([&](auto& de) -> Status {
        WW_TRY(de.any(*this));
        return {};
      }));
      order->end_member(out->size());
    }
    std::size_t end = out->size();
    order->close(frame, out->data(), content, end, ",");
    out->truncate(end);
    out->put('}');
    return true;
  }
};


// A whole JSON text (only whitespace after the document) in the byte
// format that W writes.
template <class W>
Result<std::string> json_text_to_bytes(std::string_view text) {
  std::string bytes;
  {
    json::TextOut out(bytes, text.size());
    MemberOrder order(text);
    WW_TRY(json::read_whole(text, false,
                            [&](json::TextDe& de) { return de.any(BinaryOut<W>{{}, &out, &order}); }));
  }
  return bytes;
}

// Compact JSON text that this system wrote (CompactJson's) appended to
// `out` in the byte format that W writes: the bytes of the JsonValue that
// the text was written from. The text is well formed, compact and in key
// order already, so a flat loop over its tokens does, with each open
// container's header and count on a stack of its own (any nesting that a
// byte format read, without recursion); doubles are read back exactly.
template <class W>
void compact_json_to_bytes(std::string_view compact, std::string& bytes) {
  struct Open {
    std::size_t header;
    std::uint64_t count;
    bool map;
  };
  json::TextOut out(bytes, compact.size());
  json::Lexer lex(compact, false);
  std::vector<Open> open;
  bool key_next = false;
  while (lex.left() != 0) {
    const int c = lex.peek();
    if (c == ',' || c == ':') {
      lex.eat_char();
      key_next = c == ',' && open.back().map;
      continue;
    }
    if (c == ']' || c == '}') {
      lex.eat_char();
      const Open o = open.back();
      open.pop_back();
      fix_count<W>(out, o.header, o.map ? W::kShortMap : W::kShortArray, o.count);
      key_next = false;
      continue;
    }
    if (!open.empty() && (key_next || !open.back().map)) ++open.back().count;
    if (key_next) {
      lex.eat_char();
      W::put_str(out, *lex.read_str());
      key_next = false;
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        lex.eat_char();
        open.push_back(Open{out.size(), 0, c == '{'});
        out.put('\0');
        key_next = c == '{';
        break;
      case '"':
        lex.eat_char();
        W::put_str(out, *lex.read_str());
        break;
      case 'n': lex.advance(4); W::put_null(out); break;
      case 't': lex.advance(4); W::put_bool(out, true); break;
      case 'f': lex.advance(5); W::put_bool(out, false); break;
      default: {
        const json::Number n = *json::read_number_exactly(lex);
        switch (n.kind) {
          case json::Number::Kind::U64: W::put_uint(out, n.u); break;
          case json::Number::Kind::I64: W::put_int(out, n.i); break;
          case json::Number::Kind::F64: W::put_f64(out, n.f); break;
        }
      }
    }
  }
}

// Compact JSON text for the item that `de` reads from `input`.
template <class De>
Result<std::string> item_to_json_text(De& de, std::string_view input) {
  std::string text;
  {
    json::TextOut out(text, input.size() + input.size() / 2);
    MemberOrder order(input);
    WW_TRY(de.any(JsonOut{{}, &out, &order}));
  }
  return text;
}

}  // namespace
}  // namespace ww::binary
