// The byte-format form of paths, operations and patches, written once over
// the format's writer (msgpack::Writer or cbor::Writer). A path step and an
// operation are one-entry maps keyed by the kind's name. The fields of an
// operation and of a patch, named where their readers name them
// (patch_read.h), form a record in one of two orders:
// - FieldOrder::Declared, the codecs' form: the record in the writer's own
//   way (an array of values in MessagePack, a map keyed by name in CBOR),
//   fields in declaration order;
// - FieldOrder::ByName, the shape of their JSON form in a message: always a
//   map keyed by name, names in ascending byte order, as a generic JSON
//   value would hold them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diff/patch.h"
#include "diff/patch_read.h"
#include "value/value_write_binary.h"

namespace ww {

enum class FieldOrder : std::uint8_t { Declared, ByName };

namespace patch_write {

// The positions of `names` in ascending byte order of the names.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> by_name(const std::array<std::string_view, N>& names) {
  std::array<std::uint8_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && names[order[j]] < names[order[j - 1]]; --j) {
      const std::uint8_t t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  }
  return order;
}

// A record of fields named `names` in declaration order; field(i, out)
// writes the value of field i.
template <class W, FieldOrder kOrder, class Out, std::size_t N, class F>
void write_record(Out& out, const std::array<std::string_view, N>& names, const std::array<std::uint8_t, N>& by_name,
                  F&& field) {
  if constexpr (kOrder == FieldOrder::Declared) {
    W::put_record_header(out, N);
    for (std::size_t i = 0; i < N; ++i) {
      W::put_field_name(out, names[i]);
      field(i, out);
    }
  } else {
    W::put_map_header(out, N);
    for (const std::uint8_t i : by_name) {
      W::put_str(out, names[i]);
      field(i, out);
    }
  }
}

// The fields of one kind of operation, with their names and what they hold.
template <const auto& kNames, const auto& kFields>
struct KindRecord {
  static constexpr auto kByName = by_name(kNames);

  template <class W, FieldOrder kOrder, class Out, class X>
  static void write(const X& x, Out& out) {
    write_record<W, kOrder>(out, kNames, kByName, [&](std::size_t i, Out& o) { write_field<W>(x, kFields[i], o); });
  }

  template <class W, class Out, class X>
  static void write_field(const X& x, patch_read::Field f, Out& out) {
    using patch_read::Field;
    switch (f) {
      case Field::Path: write_path_binary<W>(x.path, out); return;
      case Field::Value:
        if constexpr (requires { x.value; }) write_value_binary<W>(x.value, out);
        return;
      case Field::Index:
        if constexpr (requires { x.index; }) W::put_uint(out, x.index);
        return;
      case Field::From:
        if constexpr (requires { x.from; }) W::put_uint(out, x.from);
        return;
      case Field::To:
        if constexpr (requires { x.to; }) W::put_uint(out, x.to);
        return;
      case Field::Order:
        if constexpr (requires { x.order; }) {
          W::put_array_header(out, x.order.size());
          for (std::uint64_t k : x.order) W::put_uint(out, k);
        }
        return;
    }
  }
};

inline constexpr auto kPatchByName = by_name(patch_read::kPatchNames);

}  // namespace patch_write

template <class W, class Out>
void write_path_binary(const Path& path, Out& out) {
  W::put_array_header(out, path.size());
  for (const PathSeg& seg : path) {
    W::put_map_header(out, 1);
    if (seg.is_key()) {
      W::put_str(out, kPathSegKindNames[0]);
      W::put_str(out, seg.as_key());
    } else {
      W::put_str(out, kPathSegKindNames[1]);
      W::put_uint(out, seg.as_index());
    }
  }
}

template <class W, FieldOrder kOrder = FieldOrder::Declared, class Out>
void write_op_binary(const Op& op, Out& out) {
  using namespace patch_read;
  using patch_write::KindRecord;
  W::put_map_header(out, 1);
  W::put_str(out, kOpKindNames[static_cast<std::size_t>(op.kind())]);
  switch (op.kind()) {
    case Op::Kind::Set: return KindRecord<kSetNames, kSetFields>::write<W, kOrder>(op.as<Op::Set>(), out);
    case Op::Kind::Remove: return KindRecord<kRemoveNames, kRemoveFields>::write<W, kOrder>(op.as<Op::Remove>(), out);
    case Op::Kind::Insert: return KindRecord<kInsertNames, kInsertFields>::write<W, kOrder>(op.as<Op::Insert>(), out);
    case Op::Kind::RemoveAt:
      return KindRecord<kRemoveAtNames, kRemoveAtFields>::write<W, kOrder>(op.as<Op::RemoveAt>(), out);
    case Op::Kind::Move: return KindRecord<kMoveNames, kMoveFields>::write<W, kOrder>(op.as<Op::Move>(), out);
    case Op::Kind::Reorder:
      return KindRecord<kReorderNames, kReorderFields>::write<W, kOrder>(op.as<Op::Reorder>(), out);
  }
}

template <class W, FieldOrder kOrder = FieldOrder::Declared, class Out>
void write_patch_binary(const Patch& patch, Out& out) {
  patch_write::write_record<W, kOrder>(out, patch_read::kPatchNames, patch_write::kPatchByName,
                                       [&](std::size_t i, Out& o) {
                                         if (i == 0) {
                                           W::put_uint(o, patch.rev);
                                           return;
                                         }
                                         W::put_array_header(o, patch.ops.size());
                                         for (const Op& op : patch.ops) write_op_binary<W, kOrder>(op, o);
                                       });
}

}  // namespace ww
