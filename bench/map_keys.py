"""Large maps: what one key added to or removed from a map costs as the map
grows. Every call should cost what it touches, not what the map holds.

  1. CrdtDocument: one new key per `mutate`, keys in random order, into one
     map that grows to the largest of --sizes; the time per key over the
     --block keys that end at each size, and the time to build the map.
  2. Store.apply on a hosted map of each of --sizes keys: a patch per call
     that sets one new key, one that sets two (a keyed run, applied in one
     go), and then patches that remove them again, one key and two keys per
     call.

The growth is the time per key (or per call) at the largest size over the
one at the smallest.

    python bench/map_keys.py [--sizes 10000 40000 100000] [--block 1000] [--calls 1000]
                             [--module PATH]

bench/cpp/crdt_bench.cpp (mode `keys`) does the CRDT part without the
interpreter, for callgrind instruction counts per key.
"""

import argparse
import json
import random
import time

from harness import Summary, add_module_option, describe, load_wirewright

wirewright = None  # the module under test, loaded in main()

MAP_SPEC = json.dumps({"version": 1, "root": {"kind": "map", "fields": {"entries": {"kind": "map"}}}})
EMPTY = '{"Map":{"entries":{"Map":{}}}}'


def random_keys(rng, n):
    """n distinct keys in random order."""
    keys = set()
    while len(keys) < n:
        keys.add(f"key{rng.randrange(10**12):012d}")
    keys = sorted(keys)
    rng.shuffle(keys)
    return keys


def map_set(key):
    return ('[{"kind":"map_set","path":[{"kind":"key","key":"entries"}],"key":%s,"value":{"Int":1}}]'
            % json.dumps(key))


def crdt_keys(sizes, block, rng, parts=5):
    """Seconds per key over the `block` keys ending at each size (the best
    of `parts` equal parts of the block, against a busy machine), and the
    seconds the whole map took to build."""
    keys = random_keys(rng, max(sizes))
    doc = wirewright.CrdtDocument(MAP_SPEC, EMPTY, "a")
    part = block // parts
    per_key = {}
    times = []
    start = time.perf_counter()
    for i, key in enumerate(keys, 1):
        ending = min((n for n in sizes if n >= i), default=None)
        timed = ending is not None and i > ending - part * parts
        if timed:
            t = time.perf_counter()
        doc.mutate(map_set(key))
        if timed:
            times.append(time.perf_counter() - t)
        if i in sizes:
            per_key[i] = min(sum(times[p * part:(p + 1) * part]) for p in range(parts)) / part
            times = []
            print(f"  {i:>8} keys: {per_key[i] * 1e6:7.2f} us per key", flush=True)
    built = time.perf_counter() - start
    assert len(json.loads(doc.value())["Map"]["entries"]["Map"]) == len(keys)
    return per_key, built


def patch(ops):
    return json.dumps({"rev": 1, "ops": ops}, separators=(",", ":"))


def store_calls(n, calls, rng, parts=5):
    """Seconds per Store.apply call on a map of n keys, for each kind of
    patch: the best of `parts` equal parts of the calls."""
    held = random_keys(rng, n + 3 * calls)
    present, fresh = held[:n], held[n:]
    value = json.dumps({"Map": {k: {"Int": 1} for k in present}}, separators=(",", ":"))
    store = wirewright.Store()
    model = store.host("Model", value)

    def setting(keys):
        return patch([{"Set": {"path": [{"Key": k}], "value": {"Int": 2}}} for k in keys])

    def removing(keys):
        return patch([{"Remove": {"path": [{"Key": k}]}} for k in keys])

    one = fresh[:calls]
    two = fresh[calls:]
    work = {
        "set one new key": [setting([k]) for k in one],
        "set two new keys": [setting(two[2 * i:2 * i + 2]) for i in range(calls)],
        "remove one key": [removing([k]) for k in one],
        "remove two keys": [removing(two[2 * i:2 * i + 2]) for i in range(calls)],
    }
    out = {}
    part = calls // parts
    for name, patches in work.items():
        best = float("inf")
        for p in range(parts):
            start = time.perf_counter()
            for one in patches[p * part:(p + 1) * part]:
                store.apply(model, one)
            best = min(best, time.perf_counter() - start)
        for one in patches[parts * part:]:
            store.apply(model, one)
        out[name] = best / part
    assert len(json.loads(store.snapshot(model))["value"]["Map"]) == n
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 40000, 100000])
    parser.add_argument("--block", type=int, default=1000, help="keys timed at each size of the CRDT map")
    parser.add_argument("--calls", type=int, default=1000, help="Store.apply calls of each kind at each size")
    parser.add_argument("--seed", type=int, default=7)
    add_module_option(parser)
    args = parser.parse_args()
    global wirewright
    wirewright = load_wirewright(args.module)
    print(describe(wirewright, []))
    sizes = sorted(set(args.sizes))
    small, large = sizes[0], sizes[-1]
    if args.block > small:
        parser.error("--block must not exceed the smallest size")
    summary = Summary("Large maps")

    print("CrdtDocument: one new key per mutate, random order")
    per_key, built = crdt_keys(sizes, args.block, random.Random(args.seed))
    for n in sizes:
        summary.add(f"CRDT map, new key per mutate, {n} keys", f"{per_key[n] * 1e6:.2f} us", "-", "-", "-", None)
    growth = per_key[large] / per_key[small]
    summary.add(f"CRDT map: per key at {large} / at {small}", f"x{growth:.2f}", "-", "-", "<= 2", growth <= 2)
    limit = 1.5 * large / 100000
    summary.add(f"CRDT map: building {large} keys", f"{built:.2f} s", "-", "-", f"<= {limit:g} s", built <= limit)

    print("Store.apply on a hosted map")
    rows = {}
    for n in sizes:
        rows[n] = store_calls(n, args.calls, random.Random(args.seed + n))
        print(f"  {n:>8} keys: " + ", ".join(f"{k} {v * 1e6:.2f} us" for k, v in rows[n].items()), flush=True)
    for name in rows[small]:
        for n in sizes:
            summary.add(f"Store.apply, {name}, {n} keys", f"{rows[n][name] * 1e6:.2f} us", "-", "-", "-", None)
        g = rows[large][name] / rows[small][name]
        summary.add(f"Store.apply, {name}: at {large} / at {small}", f"x{g:.2f}", "-", "-", "<= 2", g <= 2)
    summary.print()


if __name__ == "__main__":
    main()
