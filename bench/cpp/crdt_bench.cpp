// A driver for measuring CrdtDocument work without the interpreter: run it
// under callgrind (instruction counts) or read its heap figures, on texts
// that `python bench/crdt.py --write-workloads DIR` leaves in a directory
// (text_N.ops.json, text_N.state.json). Built with -DWW_BUILD_BENCH=ON.
//
//   crdt_bench from_state STATE       restore a text document
//   crdt_bench yardstick FILE         json_to_msgpack of the same text
//   crdt_bench apply OPS              one batch into a fresh text document
//   crdt_bench state STATE            restore, then save
//   crdt_bench type STATE N           restore, then N one-character appends
//   crdt_bench edits STATE N          restore, then N random edits (delete one character, insert one)
//   crdt_bench merge STATE N          restore, then N one-operation applies
//   crdt_bench memory STATE           heap in use by a restored document
//   crdt_bench keys N                 N new map keys in random order, one per
//                                     mutate; counts the last 1000
//   crdt_bench store N                a hosted map of N keys, then 1000
//                                     Store.apply calls that set one new key
//   crdt_bench splice N               one splice of N integers into an empty list
//   crdt_bench splice_apply N         the operations of that splice, applied to a fresh replica
//   crdt_bench splice_memory N        that splice and that apply: the peak growth of resident
//                                     memory during each call, and the heap the document holds
//                                     after it against the same document restored from its state
//
// Only the measured step runs with callgrind's collection on:
//   valgrind --tool=callgrind --collect-atstart=no crdt_bench apply DIR/text_10000.ops.json
// The heap figure is glibc malloc's own count of bytes in use.
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crdt/reducer/document/document.h"
#include "crdt/reducer/document/json_methods.h"
#include "format/msgpack/transcode.h"
#include "store/store.h"

namespace {

using ww::crdt::reducer::CrdtDocument;

constexpr const char* kTextSpec =
    R"({"version":1,"root":{"kind":"map","fields":{"text":{"kind":"sequence","materialization":"string"}}}})";

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class T>
T must(ww::Result<T> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().text().c_str());
    std::exit(1);
  }
  return r.take();
}

std::size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::size_t status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// The peak growth of resident memory during f(), in bytes.
template <class F>
std::size_t peak_growth(F&& f) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before = status_kb("VmRSS");
  f();
  return (status_kb("VmHWM") - before) * 1024;
}

constexpr const char* kListSpec =
    R"({"version":1,"root":{"kind":"map","fields":{"items":{"kind":"sequence"}}}})";
constexpr const char* kEmptyList = R"({"Map":{"items":{"List":[]}}})";

// One splice of n integers into the empty list.
std::string splice_of(std::size_t n) {
  std::string out = R"([{"kind":"sequence_splice","path":[{"kind":"key","key":"items"}],"index":0,"delete_count":0,"values":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out.push_back(',');
    out += R"({"Int":)" + std::to_string(i) + "}";
  }
  out += "]}]";
  return out;
}

// The splice that puts one character at `index` in place of `deleted` ones.
std::string splice_at(std::size_t index, int deleted = 0) {
  return R"([{"kind":"sequence_splice","path":[{"kind":"key","key":"text"}],"index":)" + std::to_string(index) +
         R"(,"delete_count":)" + std::to_string(deleted) + R"(,"values":[{"Str":"x"}]}])";
}

// Distinct-looking keys in no order: "key" and twelve digits of a
// splitmix sequence.
std::string random_key(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  char buf[16];
  std::snprintf(buf, sizeof buf, "key%012llu", static_cast<unsigned long long>(z % 1000000000000ull));
  return buf;
}

constexpr std::size_t kCounted = 1000;  // calls counted by keys and store

// N new keys, one per mutate, into one map; only the last kCounted count.
int map_keys(std::size_t n) {
  constexpr const char* kMapSpec = R"({"version":1,"root":{"kind":"map","fields":{"entries":{"kind":"map"}}}})";
  CrdtDocument doc = must(CrdtDocument::create(kMapSpec, R"({"Map":{"entries":{"Map":{}}}})", "a"), "create");
  std::uint64_t seed = 7;
  std::size_t out_bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string call = R"([{"kind":"map_set","path":[{"kind":"key","key":"entries"}],"key":")" +
                             random_key(seed) + R"(","value":{"Int":1}}])";
    if (i + kCounted == n) CALLGRIND_TOGGLE_COLLECT;
    out_bytes += must(ww::crdt::reducer::mutate_json(doc, call), "mutate").size();
  }
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("keys: %zu keys, %zu bytes out\n", n, out_bytes);
  return 0;
}

// A hosted map of N keys, then kCounted patches that each set a new key.
int store_apply(std::size_t n) {
  std::uint64_t seed = 11;
  std::string value = R"({"Map":{)";
  for (std::size_t i = 0; i < n; ++i) value += (i ? ",\"" : "\"") + random_key(seed) + R"(":{"Int":1})";
  value += "}}";
  ww::Store store;
  const ww::ModelId id{must(store.host("Model", value), "host")};
  std::vector<std::string> patches;
  for (std::size_t i = 0; i < kCounted; ++i) {
    patches.push_back(R"({"rev":1,"ops":[{"Set":{"path":[{"Key":")" + random_key(seed) +
                      R"("}],"value":{"Int":2}}}]})");
  }
  CALLGRIND_TOGGLE_COLLECT;
  for (const std::string& p : patches) must(store.apply(id, p), "apply");
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("store: %zu keys, %zu applies\n", n, patches.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crdt_bench MODE FILE [N]\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "keys") return map_keys(std::strtoull(argv[2], nullptr, 10));
  if (mode == "store") return store_apply(std::strtoull(argv[2], nullptr, 10));
  std::size_t out_bytes = 0;
  if (mode == "splice_memory") {
    const std::string text = splice_of(std::strtoull(argv[2], nullptr, 10));
    std::size_t start = heap_in_use();
    CrdtDocument doc = must(CrdtDocument::create(kListSpec, kEmptyList, "a"), "create");
    std::string r;
    const std::size_t mutate_peak =
        peak_growth([&] { r = must(ww::crdt::reducer::mutate_json(doc, text), "mutate"); });
    const std::string ops = "[" + r.substr(8, r.find("],\"effect\":") - 8) + "]";
    const std::size_t result = r.size();
    std::string().swap(r);
    const std::size_t mutate_heap = heap_in_use() - start - ops.capacity();
    const std::string state = doc.state();
    start = heap_in_use();
    {
      CrdtDocument restored = must(CrdtDocument::from_state(kListSpec, state, "a"), "from_state");
      const std::size_t restored_heap = heap_in_use() - start;
      CrdtDocument other = must(CrdtDocument::create(kListSpec, kEmptyList, "b"), "create");
      start = heap_in_use();
      const std::size_t apply_peak =
          peak_growth([&] { r = must(ww::crdt::reducer::apply_json(other, ops), "apply"); });
      const std::size_t effect = r.size();
      std::string().swap(r);
      const std::size_t apply_heap = heap_in_use() - start;
      std::printf("mutate: %zu bytes in, %zu out, peak growth %zu (x%.1f), heap after %zu (x%.2f restored)\n",
                  text.size(), result, mutate_peak, double(mutate_peak) / double(text.size()), mutate_heap,
                  double(mutate_heap) / double(restored_heap));
      std::printf("apply: %zu bytes in, %zu out, peak growth %zu (x%.1f), heap after %zu (x%.2f restored)\n",
                  ops.size(), effect, apply_peak, double(apply_peak) / double(ops.size()), apply_heap,
                  double(apply_heap) / double(restored_heap));
      std::printf("restored: heap %zu\n", restored_heap);
    }
    return 0;
  }
  if (mode == "splice" || mode == "splice_apply") {
    const std::string text = splice_of(std::strtoull(argv[2], nullptr, 10));
    CrdtDocument doc = must(CrdtDocument::create(kListSpec, kEmptyList, "a"), "create");
    if (mode == "splice") CALLGRIND_TOGGLE_COLLECT;
    std::string r = must(ww::crdt::reducer::mutate_json(doc, text), "mutate");
    if (mode == "splice") CALLGRIND_TOGGLE_COLLECT;
    out_bytes = r.size();
    if (mode == "splice_apply") {
      const std::string ops = "[" + r.substr(8, r.find("],\"effect\":") - 8) + "]";
      CrdtDocument other = must(CrdtDocument::create(kListSpec, kEmptyList, "b"), "create");
      CALLGRIND_TOGGLE_COLLECT;
      std::string effect = must(ww::crdt::reducer::apply_json(other, ops), "apply");
      CALLGRIND_TOGGLE_COLLECT;
      out_bytes = effect.size();
    }
    std::printf("%s: %zu bytes in, %zu bytes out\n", mode.c_str(), text.size(), out_bytes);
    return 0;
  }
  const std::string text = read_file(argv[2]);
  const std::size_t n = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;

  if (mode == "yardstick") {
    CALLGRIND_TOGGLE_COLLECT;
    std::string bytes = must(ww::msgpack::from_json_text(text), "json_to_msgpack");
    CALLGRIND_TOGGLE_COLLECT;
    out_bytes = bytes.size();
  } else if (mode == "from_state") {
    CALLGRIND_TOGGLE_COLLECT;
    CrdtDocument doc = must(CrdtDocument::from_state(kTextSpec, text, "a"), "from_state");
    CALLGRIND_TOGGLE_COLLECT;
    out_bytes = doc.state().size();
  } else if (mode == "apply") {
    CrdtDocument doc = must(CrdtDocument::create(kTextSpec, R"({"Map":{"text":{"Str":""}}})", "b"), "create");
    CALLGRIND_TOGGLE_COLLECT;
    std::string effect = must(ww::crdt::reducer::apply_json(doc, text), "apply");
    CALLGRIND_TOGGLE_COLLECT;
    out_bytes = effect.size();
  } else if (mode == "state") {
    CrdtDocument doc = must(CrdtDocument::from_state(kTextSpec, text, "a"), "from_state");
    CALLGRIND_TOGGLE_COLLECT;
    std::string saved = doc.state();
    CALLGRIND_TOGGLE_COLLECT;
    out_bytes = saved.size();
    // The best of a few more, each into fresh memory as a caller gets it.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      std::string again = doc.state();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("state: %.2f ms, %.2f GB/s\n", best * 1e3, static_cast<double>(out_bytes) / best / 1e9);
  } else if (mode == "edits") {
    CrdtDocument doc = must(CrdtDocument::from_state(kTextSpec, text, "a"), "from_state");
    const std::size_t len = must(doc.value(), "value").as_map().begin()->second.as_str().size();
    std::uint64_t seed = 7;
    std::vector<std::string> edits;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      edits.push_back(splice_at((seed >> 33) % len, 1));
    }
    CALLGRIND_TOGGLE_COLLECT;
    for (const std::string& e : edits) out_bytes += must(ww::crdt::reducer::mutate_json(doc, e), "mutate").size();
    CALLGRIND_TOGGLE_COLLECT;
  } else if (mode == "type" || mode == "merge") {
    CrdtDocument doc = must(CrdtDocument::from_state(kTextSpec, text, "a"), "from_state");
    std::size_t len = must(doc.value(), "value").as_map().begin()->second.as_str().size();
    if (mode == "type") {
      CALLGRIND_TOGGLE_COLLECT;
      for (std::size_t i = 0; i < n; ++i) {
        std::string r = must(ww::crdt::reducer::mutate_json(doc, splice_at(len + i)), "mutate");
        out_bytes += r.size();
      }
      CALLGRIND_TOGGLE_COLLECT;
    } else {
      // Operations of another replica, each appended after the last.
      CrdtDocument other = must(CrdtDocument::from_state(kTextSpec, text, "z"), "from_state");
      std::vector<std::string> ops;
      for (std::size_t i = 0; i < n; ++i) {
        std::string r = must(ww::crdt::reducer::mutate_json(other, splice_at(len + i)), "mutate");
        ops.push_back("[" + r.substr(8, r.find("],\"effect\":") - 8) + "]");
      }
      CALLGRIND_TOGGLE_COLLECT;
      for (const std::string& op : ops) {
        std::string r = must(ww::crdt::reducer::apply_json(doc, op), "apply");
        out_bytes += r.size();
      }
      CALLGRIND_TOGGLE_COLLECT;
    }
  } else if (mode == "memory") {
    const std::size_t before = heap_in_use();
    CrdtDocument doc = must(CrdtDocument::from_state(kTextSpec, text, "a"), "from_state");
    const std::size_t after = heap_in_use();
    const std::size_t len = must(doc.value(), "value").as_map().begin()->second.as_str().size();
    std::printf("heap %zu bytes for %zu elements: %.1f bytes per element\n", after - before, len,
                static_cast<double>(after - before) / static_cast<double>(len));
    return 0;
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("%s: %zu bytes in, %zu bytes out\n", mode.c_str(), text.size(), out_bytes);
  return 0;
}
