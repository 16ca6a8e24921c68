/*
 * Writes patches, operations and paths as JSON text by hand, and routes every JSON read to the
 * shared record readers. A patch is an object with "rev" and "ops". Each operation is an object
 * with one member named by its kind, whose value holds "path" first and then the kind's own
 * fields; OpWriter appends those fields by visiting the variant. Text and byte inputs go to the
 * one-pass reader, with or without UTF-8 checks, while an already parsed JsonValue is read through
 * ValueDe by the general readers.
 */
#include "diff/patch_json.h"

#include "diff/patch_read.h"
#include "diff/patch_text_read.h"
#include "format/json/json_value.h"
#include "format/json/json_writer.h"
#include "format/json/text_de.h"
#include "format/json/value_de.h"
#include "value/value_json.h"

namespace ww {
namespace {

// field carries its own leading comma and quotes, for example ",\"index\":", so callers place it
// right after an earlier field.
void append_position(const char* field, std::uint64_t v, std::string& out) {
  out.append(field);
  json::append_u64(v, out);
}

struct OpWriter {
  std::string& out;

  // Each case runs after write_op_json has opened the path member, so it starts with the path and
  // appends only what follows it.
  void operator()(const Op::Set& x) const {
    write_path_json(x.path, out);
    out.append(",\"value\":");
    write_value_json(x.value, out);
  }
  void operator()(const Op::Remove& x) const { write_path_json(x.path, out); }
  void operator()(const Op::Insert& x) const {
    write_path_json(x.path, out);
    append_position(",\"index\":", x.index, out);
    out.append(",\"value\":");
    write_value_json(x.value, out);
  }
  void operator()(const Op::RemoveAt& x) const {
    write_path_json(x.path, out);
    append_position(",\"index\":", x.index, out);
  }
  void operator()(const Op::Move& x) const {
    write_path_json(x.path, out);
    append_position(",\"from\":", x.from, out);
    append_position(",\"to\":", x.to, out);
  }
  void operator()(const Op::Reorder& x) const {
    write_path_json(x.path, out);
    out.append(",\"order\":[");
    // append_list writes no brackets, so they are written around it.
    json::append_list(x.order, out, [&](std::uint64_t i) { json::append_u64(i, out); });
    out.push_back(']');
  }
};

}  // namespace

void write_path_seg_json(const PathSeg& seg, std::string& out) {
  if (seg.is_key()) {
    // A key step becomes {"Key":"name"} and an index step becomes {"Index":3}.
    out.append("{\"Key\":");
    json::append_str(seg.as_key(), out);
  } else {
    out.append("{\"Index\":");
    json::append_u64(seg.as_index(), out);
  }
  out.push_back('}');
}

void write_path_json(const Path& path, std::string& out) {
  json::append_array(path, out, [&](const PathSeg& seg) { write_path_seg_json(seg, out); });
}

void write_op_json(const Op& op, std::string& out) {
  out.append("{\"");
  // For a RemoveAt with path [{"Index":0}] and index 2, the result is {"<kind
  // name>":{"path":[{"Index":0}],"index":2}}.
  out.append(kOpKindNames[static_cast<std::size_t>(op.kind())]);
  out.append("\":{\"path\":");
  std::visit(OpWriter{out}, op.v);
  out.append("}}");
}

void write_ops_json(const std::vector<Op>& ops, std::string& out) {
  json::append_array(ops, out, [&](const Op& op) { write_op_json(op, out); });
}

void write_patch_json(const Patch& patch, std::string& out) {
  out.append("{\"rev\":");
  json::append_u64(patch.rev, out);
  out.append(",\"ops\":");
  write_ops_json(patch.ops, out);
  out.push_back('}');
}

std::string patch_to_json(const Patch& patch) {
  std::string out;
  write_patch_json(patch, out);
  return out;
}

// The text form passes false and the byte form passes true for validate_utf8, which makes strings
// read from raw bytes be checked as UTF-8.
Result<Patch> patch_from_json_text(std::string_view text) { return read_patch_text_whole(text, false); }

Result<Patch> patch_from_json_bytes(std::string_view bytes) { return read_patch_text_whole(bytes, true); }

Result<std::vector<Op>> ops_from_json_text(std::string_view text) { return read_ops_text_whole(text, false); }

Result<Patch> patch_from_json_value(const JsonValue& json) {
  json::ValueDe de(json);
  return read_patch(de);
}

Result<std::vector<Op>> ops_from_json_value(const JsonValue& json) {
  json::ValueDe de(json);
  return read_ops(de);
}

}  // namespace ww
