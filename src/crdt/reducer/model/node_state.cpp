#include "crdt/reducer/model/node_state.h"

namespace ww::crdt::reducer {

// Builds the empty node of each kind and the equality of the node records.
NodeState NodeState::empty(Kind kind) {
  switch (kind) {
    case Kind::Register: return RegisterState{};
    case Kind::Map: return MapState{};
    case Kind::Set: return SetState{};
    // Sequence leaves the switch so that the function ends on a return.
    case Kind::Sequence: break;
  }
  return SequenceState{};
}

bool operator==(const MapState& a, const MapState& b) { return a.entries == b.entries; }
bool operator==(const SetState& a, const SetState& b) { return a.entries == b.entries; }
bool operator==(const SequenceState& a, const SequenceState& b) {
  // Two sequences are equal only when both their entries and their deletes match.
  return a.entries == b.entries && a.deletes == b.deletes;
}

}  // namespace ww::crdt::reducer
