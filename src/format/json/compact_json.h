// A generic JSON value held as its compact JSON text: exactly what writing
// the JsonValue gives (write_json), so object keys stand in ascending byte
// order with one member per key, and every number in the form it was read
// in. Free-form members of messages are carried this way: read straight
// from the input into this text, and written out by copying it (to JSON)
// or converting it (to MessagePack or CBOR), with no tree of values built
// and destroyed on the way.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "format/json/json_value.h"

namespace ww {

class CompactJson {
 public:
  CompactJson() : text_("null") {}
  // The text that writing `v` gives.
  CompactJson(const JsonValue& v) { write_json(v, text_); }  // NOLINT: implicit by design
  // `text` must be the compact text of some JsonValue, as write_json
  // gives it (the direct readers' transcoders write exactly that).
  static CompactJson from_text(std::string text) {
    CompactJson c;
    c.text_ = std::move(text);
    return c;
  }

  const std::string& text() const { return text_; }
  bool is_null() const { return text_ == "null"; }

  friend bool operator==(const CompactJson&, const CompactJson&) = default;

 private:
  std::string text_;
};

inline void write_json(const CompactJson& v, std::string& out) { out.append(v.text()); }

}  // namespace ww
