// {name: payload} in either byte format, once the header of its one-entry
// map has been read: the access object that the MessagePack and CBOR
// readers hand to visit_enum. The name and the payload are whole items of
// the deserializer; how a kind without payload and a kind's fields are
// read is the deserializer's own (read_unit_payload, read_variant_fields).
#pragma once

#include <cstddef>

#include "format/record/visitor.h"
#include "format/result.h"

namespace ww::binary {

template <class De>
class VariantAccess {
 public:
  explicit VariantAccess(De& de) : de_(&de) {}
  template <class F>
  Result<VariantAccess> variant(F&& f) {
    WW_TRY(f(*de_));
    return *this;
  }
  Status unit_variant() { return de_->read_unit_payload(); }
  // A frame of its own: a deep payload recurses through here.
  template <class F>
  [[gnu::noinline]] Status newtype(F&& f) { return f(*de_); }
  template <class V>
  Result<rec::OutOf<V>> tuple_variant(std::size_t, V&& v) { return de_->read_variant_fields(v); }
  template <class V>
  Result<rec::OutOf<V>> struct_variant(rec::Names, V&& v) { return de_->read_variant_fields(v); }

 private:
  De* de_;
};

}  // namespace ww::binary
