// An item of either byte format read as the generic JSON value that
// reading it whole would give (json::read_json_value over the same
// deserializer), without building that value: the readers of parsed JSON
// (a Value, a Patch, a record) then run straight over the bytes, and get
// what they would get from a json::ValueDe over that JsonValue.
//
// It only has to be right where it reads. Whatever it cannot show exactly
// as the JsonValue would (an object with a repeated key where one member is
// expected, a key given as bytes, a map that is read only in part) it
// refuses, and so does anything the JsonValue road would refuse; a caller
// treats any refusal as "read the whole item as a JsonValue instead", which
// alone words errors. The nesting limit is the deserializer's own, counted
// as the JsonValue road counts it, since every item goes through its `any`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "format/binary/number_de.h"
#include "format/debug_text.h"
#include "format/json/json_value_read.h"
#include "format/json/value_de.h"
#include "format/record/errors.h"
#include "format/record/visitor.h"
#include "format/result.h"

namespace ww::binary {

// What such a read refuses; its text is never shown.
inline Error not_as_json() { return rec::custom("not read as JSON directly"); }

inline Status done(Result<bool> r) {
  if (!r.ok()) return r.take_error();
  return {};
}

template <class De>
class AsJson {
 public:
  static constexpr rec::Family family = rec::Family::Json;

  explicit AsJson(De& de) : de_(&de) {}
  De& inner() { return *de_; }

  template <class V> Result<rec::OutOf<V>> any(V&& v) { return as(v, Want::Any); }
  template <class V> Result<rec::OutOf<V>> boolean(V&& v) { return as(v, Want::Bool); }
  template <class V> Result<rec::OutOf<V>> u64(V&& v) { return as(v, Want::Int); }
  template <class V> Result<rec::OutOf<V>> i64(V&& v) { return as(v, Want::Int); }
  template <class V> Result<rec::OutOf<V>> f64(V&& v) { return as(v, Want::Float); }
  template <class V> Result<rec::OutOf<V>> str(V&& v) { return as(v, Want::Str); }
  template <class V> Result<rec::OutOf<V>> bytes(V&& v) { return as(v, Want::Str); }
  template <class V> Result<rec::OutOf<V>> identifier(V&& v) { return as(v, Want::Ident); }
  template <class V> Result<rec::OutOf<V>> unit(V&& v) { return as(v, Want::Unit); }
  template <class V> Result<rec::OutOf<V>> seq(V&& v) { return as(v, Want::Seq); }
  template <class V> Result<rec::OutOf<V>> map(V&& v) { return as(v, Want::Map); }
  template <class V> Result<rec::OutOf<V>> struct_(std::string_view, rec::Names, V&& v) { return as(v, Want::Record); }
  template <class V> Result<rec::OutOf<V>> enum_(std::string_view, rec::Names, V&& v) { return as(v, Want::Enum); }
  template <class V> Result<rec::OutOf<V>> option(V&& v) { return de_->option(OptionOf<V>(v)); }
  // A skipped item is read all the same, as the JsonValue road reads it.
  Status ignored_any() {
    WW_TRY(json::read_json_value(*de_));
    return {};
  }

 private:
  // What the reader asked for, as json::ValueDe's entry points take it.
  enum class Want : std::uint8_t { Any, Bool, Int, Float, Str, Ident, Unit, Seq, Map, Record, Enum };
  static rec::Ctx ctx() { return rec::Ctx{family}; }

  // f over the item that `d` reads, seen as JSON: the element and member
  // callbacks of the access objects below.
  template <class F>
  static auto as_json(F& f) {
    return [&f](auto& d) {
      AsJson<std::remove_cvref_t<decltype(d)>> item(d);
      return f(item);
    };
  }
  static Status skip(De& d) { return d.ignored_any(); }
  // Nothing of a container may be left over once its reader is done.
  static Status none_left(Result<bool> more) {
    if (!more.ok()) return more.take_error();
    if (*more) return not_as_json();
    return {};
  }

  // The elements of an array, each read as JSON; none may be left over.
  template <class S>
  class SeqOf {
   public:
    explicit SeqOf(S& s) : s_(&s) {}
    std::size_t size_hint() const { return s_->size_hint(); }
    template <class F>
    Result<bool> next(F&& f) { return s_->next(as_json(f)); }
    Status finish() { return none_left(s_->next(skip)); }

   private:
    S* s_;
  };

  // A key: the first of an object must be a text; later ones may also be
  // bytes that hold UTF-8 (json::FirstKeyVisitor, rec::StringVisitor).
  template <bool First, class F>
  struct KeyOf : rec::Visitor<KeyOf<First, F>, bool> {
    static constexpr bool kBorrowsStr = First;
    F* f;
    explicit KeyOf(F& fn) : f(&fn) {}
    std::string expecting() const { return First ? "a string key" : "a string"; }
    Result<bool> visit_str(rec::Ctx, std::string_view key) {
      json::StrDe k(key);
      WW_TRY((*f)(k));
      return true;
    }
    Result<bool> visit_bytes(rec::Ctx c, std::string_view key) {
      if (First || !is_valid_utf8(key)) return this->refuse(c, rec::Unexpected::of(rec::Unexpected::Kind::Bytes));
      return visit_str(c, key);
    }
  };

  // The members of an object, each key read as a text and each value as
  // JSON; none may be left over.
  template <class M>
  class MapOf {
   public:
    explicit MapOf(M& m) : m_(&m) {}
    std::size_t size_hint() const { return m_->size_hint(); }
    template <class F>
    Result<bool> next_key(F&& f) {
      const bool first = keys_++ == 0;
      return m_->next_key([&](auto& kd) -> Status {
        if (first) return done(kd.str(KeyOf<true, std::remove_reference_t<F>>(f)));
        return done(kd.str(KeyOf<false, std::remove_reference_t<F>>(f)));
      });
    }
    template <class F>
    Status next_value(F&& f) { return m_->next_value(as_json(f)); }
    Status finish() { return none_left(m_->next_key(skip)); }

   private:
    M* m_;
    std::size_t keys_ = 0;
  };

  // {name: payload}, an object of one member whose name has been read.
  template <class M>
  class VariantOf {
   public:
    VariantOf(MapOf<M>& map, std::string_view name, bool& read) : map_(&map), name_(name), read_(&read) {}
    template <class F>
    Result<VariantOf> variant(F&& f) {
      json::StrDe id(name_);
      WW_TRY(f(id));
      return *this;
    }
    Status unit_variant() {
      return payload([](auto& d) { return rec::read_unit(d); });
    }
    template <class F>
    Status newtype(F&& f) { return payload(f); }
    template <class V>
    Result<rec::OutOf<V>> struct_variant(rec::Names, V&& v) {
      std::optional<rec::OutOf<V>> out;
      WW_TRY(payload([&](auto& d) -> Status {
        WW_TRY_ASSIGN(out, d.struct_("", {}, v));
        return {};
      }));
      return std::move(*out);
    }
    template <class V>
    Result<rec::OutOf<V>> tuple_variant(std::size_t, V&& v) {
      std::optional<rec::OutOf<V>> out;
      WW_TRY(payload([&](auto& d) -> Status {
        WW_TRY_ASSIGN(out, d.seq(v));
        return {};
      }));
      return std::move(*out);
    }

   private:
    template <class F>
    Status payload(F&& f) {
      *read_ = true;
      return map_->next_value(f);
    }
    MapOf<M>* map_;
    std::string_view name_;
    bool* read_;
  };

  // The item as the JsonValue road sees it, handed to `v` as json::ValueDe
  // would hand over that value for the entry point `want`.
  template <class V>
  struct Bridge : rec::Visitor<Bridge<V>, rec::OutOf<V>> {
    using T = rec::OutOf<V>;
    V* v;
    Want want;
    Bridge(V& visitor, Want w) : v(&visitor), want(w) {}
    std::string expecting() const { return v->expecting(); }

    static constexpr unsigned bit(Want w) { return 1u << static_cast<unsigned>(w); }
    bool wants(unsigned mask) const { return ((mask >> static_cast<unsigned>(want)) & 1) != 0; }

    // A JSON null: nil, null, undefined, or a double with no JSON form.
    Result<T> null() {
      if (wants(bit(Want::Any) | bit(Want::Unit))) return v->visit_unit(ctx());
      return not_as_json();
    }
    Result<T> visit_unit(rec::Ctx) { return null(); }
    Result<T> visit_none(rec::Ctx) { return null(); }
    Result<T> visit_bool(rec::Ctx, bool b) {
      if (wants(bit(Want::Any) | bit(Want::Bool))) return v->visit_bool(ctx(), b);
      return not_as_json();
    }
    Result<T> visit_u64(rec::Ctx, std::uint64_t n) {
      if (wants(bit(Want::Any) | bit(Want::Int) | bit(Want::Float) | bit(Want::Ident))) return v->visit_u64(ctx(), n);
      return not_as_json();
    }
    // A JsonValue holds an integer of 0 or more as unsigned.
    Result<T> visit_i64(rec::Ctx c, std::int64_t n) {
      if (n >= 0) return visit_u64(c, static_cast<std::uint64_t>(n));
      if (wants(bit(Want::Any) | bit(Want::Int) | bit(Want::Float))) return v->visit_i64(ctx(), n);
      return not_as_json();
    }
    Result<T> visit_wide(rec::Ctx c, const rec::WideInt& n) {
      if (n.hi == 0 && !n.negative) return visit_u64(c, n.lo);
      if (n.hi == 0 && n.lo <= static_cast<std::uint64_t>(INT64_MAX)) {
        return visit_i64(c, -1 - static_cast<std::int64_t>(n.lo));
      }
      return not_as_json();
    }
    Result<T> visit_f64(rec::Ctx, double x) {
      if (x - x != 0) return null();
      if (wants(bit(Want::Any) | bit(Want::Float))) return v->visit_f64(ctx(), x);
      return not_as_json();
    }
    Result<T> visit_str(rec::Ctx, std::string_view s) {
      if (wants(bit(Want::Any) | bit(Want::Str) | bit(Want::Ident))) return v->visit_str(ctx(), s);
      if (want == Want::Enum) {
        json::ValueVariant alone(s, nullptr);
        return v->visit_enum(ctx(), alone);
      }
      return not_as_json();
    }
    template <class S>
    Result<T> visit_seq(rec::Ctx, S& s) {
      // Bytes taken as a list have no JSON form (and `any` never offers them).
      if constexpr (std::is_same_v<S, ByteSeq>) {
        return not_as_json();
      } else {
        if (!wants(bit(Want::Any) | bit(Want::Seq) | bit(Want::Record))) return not_as_json();
        SeqOf<S> seq(s);
        WW_TRY_ASSIGN(T out, v->visit_seq(ctx(), seq));
        WW_TRY(seq.finish());
        return out;
      }
    }
    template <class M>
    Result<T> visit_map(rec::Ctx, M& m) {
      MapOf<M> map(m);
      if (wants(bit(Want::Any) | bit(Want::Map) | bit(Want::Record))) {
        WW_TRY_ASSIGN(T out, v->visit_map(ctx(), map));
        WW_TRY(map.finish());
        return out;
      }
      if (want == Want::Unit) {
        // An empty object reads as a unit.
        WW_TRY(map.finish());
        return v->visit_unit(ctx());
      }
      if (want != Want::Enum) return not_as_json();
      return one_member(map);
    }

    template <class M>
    Result<T> one_member(MapOf<M>& map) {
      std::string name;
      WW_TRY_ASSIGN(bool any, map.next_key([&](auto& kd) -> Status {
        return done(kd.str(NameInto{{}, &name}));
      }));
      if (!any) return not_as_json();
      bool payload_read = false;
      VariantOf<M> access(map, name, payload_read);
      WW_TRY_ASSIGN(T out, v->visit_enum(ctx(), access));
      if (!payload_read) return not_as_json();
      WW_TRY(map.finish());
      return out;
    }
  };

  struct NameInto : rec::Visitor<NameInto, bool> {
    static constexpr bool kBorrowsStr = true;
    std::string* name;
    std::string expecting() const { return "a string key"; }
    Result<bool> visit_str(rec::Ctx, std::string_view s) {
      name->assign(s);
      return true;
    }
  };

  template <class V>
  struct OptionOf : rec::Visitor<OptionOf<V>, rec::OutOf<V>> {
    V* v;
    explicit OptionOf(V& visitor) : v(&visitor) {}
    std::string expecting() const { return v->expecting(); }
    Result<rec::OutOf<V>> visit_none(rec::Ctx) { return v->visit_none(ctx()); }
    Result<rec::OutOf<V>> visit_unit(rec::Ctx) { return v->visit_none(ctx()); }
    template <class D>
    Result<rec::OutOf<V>> visit_some(rec::Ctx, D& d) {
      AsJson<D> some(d);
      return v->visit_some(ctx(), some);
    }
  };

  template <class V>
  Result<rec::OutOf<V>> as(V& v, Want want) {
    return de_->any(Bridge<std::remove_reference_t<V>>(v, want));
  }

  De* de_;
};

}  // namespace ww::binary
