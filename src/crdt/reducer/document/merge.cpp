/*
 * Merges a plain Value into existing node state, stamping everything it touches with one dot.
 * Merger descends the node and its policy together. Maps add the dot to each key's entry, and sets
 * key each list element by member_key. Sequences create elements with ids {counter, replica,
 * index}, each chained after the previous one. Registers take the value unless they hold a greater
 * dot. All changes go through the Editor.
 */
#include "crdt/reducer/document/merge.h"

#include <cstdint>
#include <string>

#include "crdt/reducer/document/member_key.h"
#include "crdt/reducer/document/messages.h"

namespace ww::crdt::reducer {
namespace {

// Element indexes are stored as std::uint32_t, so 2^32 elements or more cannot be numbered.
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 32;

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t utf8_length(unsigned char lead) {
  // This assumes valid UTF-8. A continuation byte (0x80–0xBF) seen as a lead counts as 2, and any
  // byte from 0xF0 up counts as 4.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

class Merger {
 public:
  Merger(const InternedDot& dot, Editor& editor) : dot_(dot), editor_(editor) {}

  Status node(Node& node, const CrdtPolicy& policy, const Value& value) {
    if (node.kind() != policy.kind()) return Error::custom(kIncompatibleState);
    switch (node.kind()) {
      case Node::Kind::Register:
        // A register takes the value whatever its kind.
        write_if_newer(node, value, dot_, editor_);
        return {};
      case Node::Kind::Map: return map(*node.map(), *policy.map(), value);
      case Node::Kind::Set: return set(*node.set(), *policy.set(), value);
      case Node::Kind::Sequence: break;
    }
    return sequence(*node.sequence(), *policy.sequence(), value);
  }

 private:
  Status map(EntryTable& map, const MapPolicy& policy, const Value& value) {
    if (!value.is(Value::Kind::Map)) return Error::custom(kMapRequiresMap);
    for (const auto& [key, child] : value.as_map()) {
      const CrdtPolicy& child_policy = policy.child(key);
      Entry& entry = editor_.entry(map, key, child_policy.kind());
      // Each key in the value gets this merge's dot, even when its entry already exists.
      editor_.add_dot(entry.dots, dot_);
      WW_TRY(node(entry.node, child_policy, child));
    }
    return {};
  }

  Status set(EntryTable& set, const SetPolicy& policy, const Value& value) {
    if (!value.is(Value::Kind::List)) return Error::custom(kSetRequiresList);
    for (const Value& element : value.as_list()) {
      // Two list elements with the same key merge into one member. For registers the later element
      // wins, because an equal dot is not less and so rewrites the value.
      WW_TRY_ASSIGN(std::string key, member_key(policy.keys, element));
      Entry& member = editor_.entry(set, key, policy.element->kind());
      editor_.add_dot(member.dots, dot_);
      WW_TRY(node(member.node, *policy.element, element));
    }
    return {};
  }

  Status sequence(SequenceNode& seq, const SequencePolicy& policy, const Value& value) {
    if (policy.materialization == SequenceMaterialization::List) {
      if (!value.is(Value::Kind::List)) return Error::custom(kListSequenceRequiresList);
      const Value::List& items = value.as_list();
      for (std::size_t i = 0; i < items.size(); ++i) WW_TRY(element(seq, policy, i, items[i]));
      return {};
    }
    if (!value.is(Value::Kind::Str)) return Error::custom(kStringSequenceRequiresString);
    const std::string& text = value.as_str();
    std::size_t i = 0;
    // `i` counts scalars while `at` counts bytes. For "hé": element 0 is "h" at byte 0, and
    // element 1 is "é" at bytes 1–2.
    for (std::size_t at = 0; at < text.size(); ++i) {
      const std::size_t len = utf8_length(static_cast<unsigned char>(text[at]));
      WW_TRY(element(seq, policy, i, Value::str(text.substr(at, len))));
      at += len;
    }
    return {};
  }

  // Element i of a merged sequence: {dot, i}, chained after element i - 1.
  Status element(SequenceNode& seq, const SequencePolicy& policy, std::size_t i, const Value& value) {
    if (i >= kMaxElements) return Error::custom(kTooManyInitialElements);
    const auto index = static_cast<std::uint32_t>(i);
    const InternedElementId id{dot_.counter, dot_.replica, index};
    const std::uint32_t h = editor_.element(seq, id);
    InternedElementId after;
    // Element 0 anchors at the default id (the sequence start); every later element anchors at its
    // predecessor from this same merge.
    if (index > 0) after = InternedElementId{dot_.counter, dot_.replica, index - 1};
    editor_.set_after(seq, h, after);
    Node& element_node = editor_.element_node(seq, h, policy.element->kind());
    WW_TRY(node(element_node, *policy.element, value));
    // An element is marked inserted only after its node merged; on an error it stays uninserted.
    editor_.mark_inserted(seq, h);
    return {};
  }

  const InternedDot& dot_;
  Editor& editor_;
};

}  // namespace

Status merge_value(Node& node, const CrdtPolicy& policy, const Value& value, const InternedDot& dot, Editor& editor) {
  return Merger(dot, editor).node(node, policy, value);
}

void write_if_newer(Node& reg, const Value& value, const InternedDot& dot, Editor& editor) {
  // An older dot loses, while an equal or newer dot rewrites the register.
  if (!reg.dot().none() && editor.replicas().less(dot, reg.dot())) return;
  editor.write_register(reg, value, dot);
}

}  // namespace ww::crdt::reducer
