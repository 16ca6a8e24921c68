/*
 * Builds a node from content read whole, using a fresh StateReader over the given state.
 */
#include "crdt/reducer/json/restored_state_reader.h"

namespace ww::crdt::reducer::restore {

Result<Node> build_restored_node(RestoredState& state, const json::TaggedContent& content) {
  StateReader reader(state);
  return reader.built(content);
}

}  // namespace ww::crdt::reducer::restore
