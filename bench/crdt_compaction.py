"""What compaction removes, and a large document to compact.

Tombstones (the default): for each kind of document (a map of maps, a
sequence of maps, a set-heavy one, a mixed one and a map of strings: the
specifications of tests/test_crdt_compaction.py, whose random edits this
script reuses), seeded histories of three replicas that edit apart and then
exchange everything, compacted once at the frontier that covers every
operation. Prints the tombstones removed per compaction and the saved
state's size before and after. The histories do not depend on compaction,
so two builds (--module) compact the same documents: compare their tables.

--large N --write FILE writes the saved state of a set-heavy document of N
members, half of them removed (every third member holds a text, which keeps
it from being dropped; --text-every 0 for none), with as many removed map
entries and deleted elements beside them; --read FILE compacts it once. Run
the second under callgrind to count compact alone:

    python bench/crdt_compaction.py --large 20000 --write /tmp/large.json
    valgrind --tool=callgrind --toggle-collect='*CrdtDocument::compact*' \\
        python bench/crdt_compaction.py --module build/rel/wirewright.abi3.so --read /tmp/large.json
"""

import argparse
import json
import os
import random
import sys

from harness import add_module_option, load_wirewright

KINDS = ("map", "sequence", "set-heavy", "mixed", "strings")
LARGE_SPEC = {"kind": "map", "fields": {
    "people": {"kind": "set", "keys": [["id"]], "element": {"kind": "map", "fields": {
        "bio": {"kind": "sequence", "materialization": "string"},
        "meta": {"kind": "map", "values": {"kind": "map"}}}}},
    "labels": {"kind": "map"},
    "log": {"kind": "sequence", "materialization": "list"},
}}


def specs(t):
    return {"map": {"kind": "map", "values": {"kind": "map", "values": {"kind": "map"}}},
            "mixed": t.SPECS[0], "set-heavy": t.SPECS[1], "sequence": t.SPECS[2], "strings": t.SPECS[3]}


def history(ww, t, spec, seed, replicas=3, edits=30):
    """Replicas that edit apart, then receive everything; their documents
    and the frontier that covers every operation."""
    rng = random.Random(seed)
    spec_json = json.dumps({"version": 1, "root": spec})
    initial = json.dumps(t.random_value(random.Random(seed), spec, full=True))
    docs = {n: ww.CrdtDocument(spec_json, initial, n) for n in "abcd"[:replicas]}
    made = {n: [] for n in docs}
    for name, doc in docs.items():
        for _ in range(edits):
            for m in t.random_mutations(rng, spec, json.loads(doc.state())["root"]):
                try:
                    made[name].extend(json.loads(doc.mutate(json.dumps([m])))["ops"])
                except ValueError:
                    pass  # a path the document cannot resolve, an identity field, ...
    for name, doc in docs.items():
        others = [op for n, ops in made.items() if n != name for op in ops]
        rng.shuffle(others)
        doc.apply(json.dumps(others))
    frontier = {n: max((op["dot"]["counter"] for op in ops), default=0) for n, ops in made.items()}
    return docs, frontier


def tombstones(ww, t, seeds):
    print(f"{'kind':<10} {'compactions':>11} {'removed':>8} {'per compaction':>14} "
          f"{'state before':>13} {'state after':>12}")
    for kind in KINDS:
        spec = specs(t)[kind]
        removed = before = after = 0
        for seed in range(seeds):
            docs, frontier = history(ww, t, spec, seed)
            doc = docs["a"]
            before += len(doc.state())
            removed += doc.compact(json.dumps(frontier))
            after += len(doc.state())
        print(f"{kind:<10} {seeds:>11} {removed:>8} {removed / seeds:>14.2f} {before:>13} {after:>12}")


def large_state(ww, members, text_every):
    rng = random.Random(1)
    spec_json = json.dumps({"version": 1, "root": LARGE_SPEC})
    doc = ww.CrdtDocument(spec_json, '{"Map":{"people":{"List":[]},"labels":{"Map":{}},"log":{"List":[]}}}', "a")

    def person(i):
        return {"Map": {"id": {"Int": i}, "bio": {"Str": "hi" if text_every and i % text_every == 0 else ""},
                        "meta": {"Map": {"m": {"Map": {"x": {"Int": i}}}}}}}

    block = 500
    for start in range(0, members, block):
        ids = range(start, min(start + block, members))
        doc.mutate(json.dumps([{"kind": "set_add", "path": [{"kind": "key", "key": "people"}], "value": person(i)}
                               for i in ids]
                              + [{"kind": "map_set", "path": [{"kind": "key", "key": "labels"}], "key": f"k{i}",
                                  "value": {"Int": i}} for i in ids]
                              + [{"kind": "sequence_splice", "path": [{"kind": "key", "key": "log"}],
                                  "index": 0, "delete_count": 0, "values": [{"Int": i} for i in ids]}]))
        gone = [i for i in ids if rng.random() < 0.5]
        doc.mutate(json.dumps([{"kind": "set_remove", "path": [{"kind": "key", "key": "people"}],
                                "key": f'[[["id"],{{"Int":{i}}}]]'} for i in gone]
                              + [{"kind": "map_remove", "path": [{"kind": "key", "key": "labels"}], "key": f"k{i}"}
                                 for i in gone]
                              + [{"kind": "sequence_splice", "path": [{"kind": "key", "key": "log"}],
                                  "index": 0, "delete_count": len(gone) // 2, "values": []}]))
    return spec_json, doc.state()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_module_option(parser)
    parser.add_argument("--seeds", type=int, default=200, help="histories per kind (default 200)")
    parser.add_argument("--large", type=int, metavar="N", help="members of the large document")
    parser.add_argument("--text-every", type=int, default=3, metavar="K",
                        help="every K-th member of the large document has a text (default 3; 0: none)")
    parser.add_argument("--write", metavar="FILE", help="write the large document's saved state here")
    parser.add_argument("--read", metavar="FILE", help="compact the large document saved here")
    args = parser.parse_args()
    ww = load_wirewright(args.module)
    if args.read:
        with open(args.read, encoding="utf-8") as f:
            spec_json, state = json.load(f)
        doc = ww.CrdtDocument.from_state(spec_json, state, "a")
        counter = json.loads(state)["context"]["dots"][-1]["counter"]
        print("removed", doc.compact(json.dumps({"a": counter})))
        return
    if args.large:
        spec_json, state = large_state(ww, args.large, args.text_every)
        with open(args.write, "w", encoding="utf-8") as f:
            json.dump([spec_json, state], f)
        print(f"wrote {args.write}: {len(state)} bytes")
        return
    print(f"wirewright: {ww.__file__}")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    import test_crdt_compaction as t  # noqa: E402 (the property test's specifications and edits)
    tombstones(ww, t, args.seeds)


if __name__ == "__main__":
    main()
