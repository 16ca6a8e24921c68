// Compact JSON text written item by item by a flat loop over the input,
// with no visitor and no Result per item: the direct mode of the byte
// formats' conversions to JSON text (msgpack/transcode.cpp,
// cbor/cbor_transcode.cpp) and of reading free-form JSON into its compact
// text (json/compact_json_read.h). Open arrays and objects are frames on a stack
// of its own rather than on the call stack, so nesting costs no recursion;
// objects go in key order as they close (member_order.h), exactly as the
// visitor road (json_transcode.h, JsonOut) writes them.
//
// The loop only ever says "not here": on anything it does not take (an
// error of any kind, an item with no JSON form, nesting near the limit) the
// caller drops what was written and reads the input the general way, which
// alone words errors. So the loop needs to be right only where it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary/member_order.h"
#include "format/json/json_writer.h"
#include "format/utf8_blocks.h"

namespace ww::binary {

// One open array or object of a flat pass.
struct EmitFrame {
  std::uint64_t left;  // items still to come (entries, for an object)
  bool definite;
  bool map;
  bool first;
  bool in_value;  // an object's key has been read, its value not yet
  std::size_t content;
  MemberOrder::Frame order;
};

// What a flat pass works on besides its output: kept by a reader that
// makes many passes (the free-form members of one message), so that each
// pass does not allocate it anew.
struct EmitScratch {
  std::vector<EmitFrame> stack;
  MemberOrder order;
};

class JsonEmit {
 public:
  // Appends to `text`, with room for `expected` bytes to start. `input`:
  // the bytes read, whose keys may be kept as views. `scratch`: a reader's
  // own, or null for one of the pass's own.
  JsonEmit(std::string& text, std::size_t expected, std::string_view input, std::size_t max_depth,
           EmitScratch* scratch = nullptr)
      : out_(text, expected),
        s_(scratch != nullptr ? *scratch : own_),
        stack_(s_.stack),
        order_(s_.order),
        max_depth_(max_depth) {
    stack_.clear();
    order_.reset(input);
  }

  // ---- where the next item goes ----
  std::size_t depth() const { return stack_.size(); }
  // Whether the innermost open container of definite length has taken its
  // last item (for an object: the value of its last member too).
  bool top_full() const { return stack_.back().left == 0 && !stack_.back().in_value; }
  bool top_definite() const { return stack_.back().definite; }
  bool top_is_map() const { return stack_.back().map; }
  // The next item is a key of the innermost open object.
  bool key_next() const { return !stack_.empty() && stack_.back().map && !stack_.back().in_value; }
  // No item of the innermost open container has been read yet.
  bool top_first() const { return stack_.back().first; }

  // ---- items ----
  // Counts an item against its container's length and writes the comma
  // before an element; before every value, key or not.
  void start_item() {
    if (stack_.empty()) return;
    EmitFrame& f = stack_.back();
    if (f.map && f.in_value) return;
    --f.left;
    if (!f.first) out_.put(',');
    f.first = false;
  }
  // A key: remembered for ordering, written with its colon.
  void key(std::string_view k) {
    EmitFrame& f = stack_.back();
    order_.add(k, out_.size());
    json::append_str(k, out_);
    out_.put(':');
    f.in_value = true;
  }
  void null() { out_.put(std::string_view("null")); done(); }
  void boolean(bool b) { out_.put(b ? std::string_view("true") : std::string_view("false")); done(); }
  void u64(std::uint64_t v) { json::append_u64(v, out_); done(); }
  void i64(std::int64_t v) { json::append_i64(v, out_); done(); }
  // NaN and the infinities have no JSON form: null, as a JsonValue holds them.
  void f64(double v) {
    if (v - v != 0) {
      out_.put(std::string_view("null"));
    } else {
      json::append_f64(v, out_);
    }
    done();
  }
  void str(std::string_view s) { json::append_str(s, out_); done(); }
  // The `n` bytes of text at `p` (moved past them), as the key (`is_key`)
  // or the value next; false when the input ends first or the bytes are
  // not UTF-8.
  bool text(const unsigned char*& p, const unsigned char* end, std::uint64_t n, bool is_key) {
    if (static_cast<std::uint64_t>(end - p) < n) return false;
    const std::string_view s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    p += n;
    if (!(n <= 16 && utf8::short_ascii(p - n, s.size())) && !utf8::is_valid(p - n, s.size())) return false;
    if (is_key) {
      key(s);
    } else {
      str(s);
    }
    return true;
  }

  // Opens an array or an object of `n` items (any count when not
  // `definite`); false when that would nest deeper than allowed.
  bool open(bool map, std::uint64_t n, bool definite) {
    if (stack_.size() >= max_depth_) return false;
    out_.put(map ? '{' : '[');
    stack_.push_back(EmitFrame{n, definite, map, true, false, out_.size(), map ? order_.open() : MemberOrder::Frame{}});
    return true;
  }
  // Closes the innermost open container.
  void close() {
    const EmitFrame f = stack_.back();
    stack_.pop_back();
    if (f.map) {
      std::size_t end = out_.size();
      order_.close(f.order, out_.data(), f.content, end, ",");
      out_.truncate(end);
      out_.put('}');
    } else {
      out_.put(']');
    }
    done();
  }

  void finish() { out_.close(); }

 private:

  // A value is complete: the end of its member, inside an object.
  void done() {
    if (stack_.empty()) return;
    EmitFrame& f = stack_.back();
    if (f.map) {
      order_.end_member(out_.size());
      f.in_value = false;
    }
  }

  json::TextOut out_;
  EmitScratch own_;
  EmitScratch& s_;
  std::vector<EmitFrame>& stack_;
  MemberOrder& order_;
  std::size_t max_depth_;
};

// A flat pass `pass()` that appends to `text` and gives the bytes it took,
// or nullopt; on nullopt what it appended is taken back.
template <class Pass>
std::optional<std::size_t> all_or_nothing(std::string& text, Pass&& pass) {
  const std::size_t start = text.size();
  std::optional<std::size_t> read = pass();
  if (!read) text.resize(start);
  return read;
}

}  // namespace ww::binary
