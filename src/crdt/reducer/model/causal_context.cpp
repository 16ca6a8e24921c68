/*
 * Answers questions about a CausalContext and about frontier coverage, and writes the context as
 * JSON.
 */
#include "crdt/reducer/model/causal_context.h"

#include <algorithm>

#include "format/json/json_writer.h"

namespace ww::crdt::reducer {

std::uint64_t CausalContext::max_counter_any() const {
  std::uint64_t max = 0;
  for (const Dot& d : dots) max = std::max(max, d.counter);
  for (const auto& [replica, counter] : compacted) max = std::max(max, counter);
  return max;
}

bool CausalContext::seen(const Dot& dot) const {
  auto it = compacted.find(dot.replica);
  // Example: with compacted {"a":5}, the dot {3,"a"} is seen through the prefix, while {7,"a"} is
  // seen only if it is in dots. A missing replica gives prefix 0, so counter 0 always counts as
  // seen.
  std::uint64_t prefix = it != compacted.end() ? it->second : 0;
  return dot.counter <= prefix || dots.contains(dot);
}

bool dot_covered(const Dot& dot, const ReplicaCounters& frontier) {
  if (dot.replica == kInitReplica) return true;
  auto it = frontier.find(dot.replica);
  // A replica absent from the frontier covers only counter 0.
  if (it == frontier.end()) return dot.counter == 0;
  return dot.counter <= it->second;
}

void write_causal_context(const CausalContext& context, std::string& out) {
  write_context_json(context.compacted, context.dots, [](const Dot& d, std::string& o) { write_dot(d, o); }, out);
}

}  // namespace ww::crdt::reducer
