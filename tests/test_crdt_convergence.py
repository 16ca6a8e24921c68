"""Convergence of CRDT replicas under hostile delivery.

Several replicas of one document, over a specification that nests every
policy kind, make random edits of every kind. Their operations travel in
random order, in random batches, with duplicates and partial syncs; replicas
are restored from their saved state now and then, and every replica compacts
at the largest frontier that all of them can take after a full sync (a
removal that compaction forgets must not have writes concurrent with it still
in flight, or replicas that compact before and after those writes arrive end
with different states, and can end with different values). Once everything
has been delivered, every replica holds the same value and the same saved
state, and a late replica that receives every operation and never compacts
holds the same value.

A fixed set of seeds runs by default; WW_CONVERGENCE_SEEDS=<n> runs seeds
0 .. n-1 instead (thousands locally).
"""

import json
import os
import random

import pytest

import wirewright as ww

REG = {"kind": "register"}
TEXT = {"kind": "sequence", "materialization": "string"}


def seq(element):
    return {"kind": "sequence", "materialization": "list", "element": element}


SPEC = {"kind": "map", "fields": {
    "score": REG,
    "title": TEXT,
    # a sequence of maps, each with a set and a string
    "items": seq({"kind": "map", "fields": {"tags": {"kind": "set"}, "notes": TEXT}}),
    # a set with identity paths (one nested) whose members are maps holding a
    # string and a list
    "people": {"kind": "set", "keys": [["id"], ["meta", "org"]], "element": {"kind": "map", "fields": {
        "meta": {"kind": "map"}, "bio": TEXT, "langs": seq(REG)}}},
    # a map of sets, and a map of registers
    "groups": {"kind": "map", "values": {"kind": "set"}},
    "labels": {"kind": "map"},
}}
SPEC_JSON = json.dumps({"version": 1, "root": SPEC})


def s(text):
    return {"Str": text}


def person(rng, pid):
    return {"Map": {"id": {"Int": pid}, "meta": {"Map": {"org": s(rng.choice("xy"))}},
                    "bio": s(rng.choice(["hi", "é"])), "langs": {"List": [s("py")]}}}


INITIAL_JSON = json.dumps({"Map": {
    "score": {"Int": 0},
    "title": s("ab"),
    "items": {"List": [{"Map": {"done": {"Bool": False}, "tags": {"List": [s("t")]}, "notes": s("n")}}]},
    "people": {"List": [person(random.Random(0), 1)]},
    "groups": {"Map": {"g": {"List": [{"Int": 1}]}}},
    "labels": {"Map": {}},
}})

DEFAULT_SEEDS = 8
SEEDS = range(int(os.environ.get("WW_CONVERGENCE_SEEDS", DEFAULT_SEEDS)))


def key(k):
    return {"kind": "key", "key": k}


def member(k):
    return {"kind": "member", "key": k}


def element(eid):
    return {"kind": "element", "id": eid}


def node_at(root, *keys):
    """The node state under the given map keys, or None."""
    node = root
    for k in keys:
        entry = node["entries"].get(k)
        if entry is None:
            return None
        node = entry["node"]
    return node


def element_ids(node, with_node=True):
    if node is None:
        return []
    return [pair[0] for pair in node["entries"] if pair[1]["node"] is not None or not with_node]


def member_keys(node):
    return list(node["entries"]) if node is not None else []


def dot_of(op):
    return (op["dot"]["counter"], op["dot"]["replica"])


class Replica:
    def __init__(self, name, rng):
        self.name = name
        self.rng = rng
        self.doc = ww.CrdtDocument(SPEC_JSON, INITIAL_JSON, name)
        self.known = {}  # dot -> operation text, made here or received

    def restore(self):
        state, value = self.doc.state(), self.doc.value()
        self.doc = ww.CrdtDocument.from_state(SPEC_JSON, state, self.name)
        assert (self.doc.state(), self.doc.value()) == (state, value)

    def receive(self, ops):
        """Applies `ops` (texts) in random batches; nothing may be refused."""
        rng = self.rng
        ops = list(ops)
        while ops:
            n = rng.choice([1, 1, 2, 3, 8, 40])
            batch, ops = ops[:n], ops[n:]
            self.doc.apply("[" + ",".join(batch) + "]")
            for text in batch:
                self.known[dot_of(json.loads(text))] = text

    def edit(self):
        """One mutate call of one to three mutations, each drawn against the
        document as the ones before it leave it."""
        mutations = [self.mutation(self.doc)]
        scratch = None
        for _ in range(self.rng.randrange(3)):
            if scratch is None:
                scratch = ww.CrdtDocument.from_state(SPEC_JSON, self.doc.state(), self.name)
            scratch.mutate(json.dumps(mutations[-1:]))
            mutations.append(self.mutation(scratch))
        made = json.loads(self.doc.mutate(json.dumps(mutations)))
        for op in made["ops"]:
            self.known[dot_of(op)] = json.dumps(op, separators=(",", ":"))

    def mutation(self, doc):
        rng = self.rng
        root = json.loads(doc.state())["root"]
        value = json.loads(doc.value())["Map"]
        scalar = rng.choice([{"Int": rng.randrange(3)}, s("v"), "Null", {"Float": -0.0}, {"Bool": True}])
        char = s(rng.choice("ab€😀"))
        items = element_ids(node_at(root, "items"))
        people = member_keys(node_at(root, "people"))
        choice = rng.randrange(22)

        if choice == 0:
            return {"kind": "register_set", "path": [key("score")], "value": scalar}
        if choice == 1:
            return {"kind": "map_set", "path": [key("labels")], "key": rng.choice("lm"), "value": scalar}
        if choice == 2:
            return {"kind": "map_remove", "path": [key("labels")], "key": rng.choice("lm")}
        if choice in (3, 4):
            length = len(value["title"]["Str"])
            index = rng.randrange(length + 1)
            deleting = rng.randrange(min(2, length - index) + 1)
            return {"kind": "sequence_splice", "path": [key("title")], "index": index,
                    "delete_count": deleting, "values": [char] * rng.randrange(0 if deleting else 1, 3)}
        if choice == 5:
            length = len(value["items"]["List"])
            index = rng.randrange(length + 1)
            item = {"Map": {"done": {"Bool": False}, "tags": {"List": [scalar]}, "notes": s("n")}}
            return {"kind": "sequence_splice", "path": [key("items")], "index": index,
                    "delete_count": rng.randrange(min(1, length - index) + 1), "values": [item]}
        if choice == 6:
            ids = element_ids(node_at(root, "items"), with_node=False)
            return {"kind": "sequence_delete", "path": [key("items")], "ids": rng.sample(ids, min(len(ids), 2))}
        if choice in (7, 8, 9, 10, 11) and items:
            at = [key("items"), element(rng.choice(items))]
            if choice == 7:
                return {"kind": "register_set", "path": at + [key("done")], "value": scalar}
            if choice == 8:
                if rng.random() < 0.3:
                    return {"kind": "map_remove", "path": at, "key": rng.choice(["done", "tags"])}
                return {"kind": "map_set", "path": at, "key": "done", "value": {"Bool": rng.random() < 0.5}}
            if choice == 9:
                return {"kind": "set_add", "path": at + [key("tags")], "value": scalar}
            if choice == 10:
                item = next(e for e in node_at(root, "items")["entries"] if e[0] == at[1]["id"])[1]["node"]
                tags = member_keys(node_at(item, "tags"))
                if tags:
                    return {"kind": "set_remove", "path": at + [key("tags")], "key": rng.choice(tags)}
                return {"kind": "set_add", "path": at + [key("tags")], "value": scalar}
            item = next(e for e in node_at(root, "items")["entries"] if e[0] == at[1]["id"])[1]["node"]
            notes = element_ids(node_at(item, "notes"), with_node=False)
            if notes and rng.random() < 0.4:
                return {"kind": "sequence_delete", "path": at + [key("notes")], "ids": [rng.choice(notes)]}
            after = rng.choice(notes + [None])
            return {"kind": "sequence_insert", "path": at + [key("notes")], "after": after,
                    "values": [char] * rng.randrange(1, 3)}
        if choice == 12:
            return {"kind": "set_add", "path": [key("people")], "value": person(rng, rng.randrange(4))}
        if choice == 13 and people:
            return {"kind": "set_remove", "path": [key("people")], "key": rng.choice(people)}
        if choice in (14, 15, 16, 17) and people:
            m = rng.choice(people)
            at = [key("people"), member(m)]
            person_node = node_at(root, "people")["entries"][m]["node"]
            if choice == 14:
                if rng.random() < 0.5:
                    return {"kind": "map_set", "path": at, "key": "name", "value": scalar}
                # beside an identity field, inside the same map
                return {"kind": "map_set", "path": at + [key("meta")], "key": "tz", "value": scalar}
            if choice == 15:
                bio = element_ids(node_at(person_node, "bio"), with_node=False)
                if bio and rng.random() < 0.4:
                    return {"kind": "sequence_delete", "path": at + [key("bio")], "ids": [rng.choice(bio)]}
                return {"kind": "sequence_insert", "path": at + [key("bio")], "after": rng.choice(bio + [None]),
                        "values": [char]}
            langs_node = node_at(person_node, "langs")
            langs = element_ids(langs_node, with_node=False)
            if choice == 16:
                return {"kind": "sequence_insert", "path": at + [key("langs")], "after": rng.choice(langs + [None]),
                        "values": [scalar, s("c")][: rng.randrange(1, 3)]}
            live = element_ids(langs_node)
            if live and rng.random() < 0.5:
                return {"kind": "register_set", "path": at + [key("langs"), element(rng.choice(live))],
                        "value": scalar}
            if langs:
                return {"kind": "sequence_delete", "path": at + [key("langs")], "ids": [rng.choice(langs)]}
            return {"kind": "map_remove", "path": at, "key": "bio"}
        g = rng.choice("gh")
        if choice == 18:
            return {"kind": "map_remove", "path": [key("groups")], "key": g}
        group = node_at(root, "groups", g)
        if choice == 19 and member_keys(group):
            return {"kind": "set_remove", "path": [key("groups"), key(g)], "key": rng.choice(member_keys(group))}
        return {"kind": "set_add", "path": [key("groups"), key(g)], "value": scalar}


def sync(rng, src, dst, everything=False):
    """Some (or all) of what `src` knows to `dst`, shuffled, some twice."""
    ops = list(src.known.values())
    if not everything:
        ops = rng.sample(ops, rng.randrange(len(ops) + 1))
    ops += rng.sample(ops, len(ops) // 3)
    rng.shuffle(ops)
    dst.receive(ops)


def full_sync(rng, replicas):
    every = {}
    for r in replicas:
        every.update(r.known)
    for r in replicas:
        ops = list(every.values())
        ops += rng.sample(ops, len(ops) // 4)
        rng.shuffle(ops)
        r.receive(ops)


def contiguous(context, replica):
    counter = context.get("compacted", {}).get(replica, 0)
    dots = {(d["counter"], d["replica"]) for d in context.get("dots", [])}
    while (counter + 1, replica) in dots:
        counter += 1
    return counter


def compact_all(replicas):
    """Every replica compacts at the largest frontier that all of them can take."""
    contexts = [json.loads(r.doc.state())["context"] for r in replicas]
    names = {d["replica"] for c in contexts for d in c.get("dots", [])} | {n for c in contexts
                                                                          for n in c.get("compacted", {})}
    frontier = {n: min(contiguous(c, n) for c in contexts) for n in sorted(names)}
    for r in replicas:
        r.doc.compact(json.dumps(frontier))


def converge(seed):
    rng = random.Random(seed)
    replicas = [Replica(n, rng) for n in ("a", "b", "c", "d")[: 3 + seed % 2]]
    for _round in range(rng.randrange(3, 7)):
        for r in replicas:
            for _ in range(rng.randrange(0, 4)):
                r.edit()
        for _ in range(rng.randrange(len(replicas) * 2)):
            src, dst = rng.sample(replicas, 2)
            sync(rng, src, dst)
        if rng.random() < 0.3:
            rng.choice(replicas).restore()
        if rng.random() < 0.3:
            full_sync(rng, replicas)
            compact_all(replicas)
    full_sync(rng, replicas)

    values = {r.doc.value() for r in replicas}
    assert len(values) == 1, values
    states = {r.doc.state() for r in replicas}
    assert len(states) == 1
    # The saved state names no replica: restored under another name, it is the same.
    restored = ww.CrdtDocument.from_state(SPEC_JSON, states.pop(), "zz")
    assert restored.value() == replicas[0].doc.value()
    assert restored.state() == replicas[0].doc.state()
    # A replica that receives every operation late reaches the same value,
    # whether the others compacted or not.
    late = Replica("late", rng)
    ops = list(replicas[0].known.values())
    rng.shuffle(ops)
    late.receive(ops)
    assert late.doc.value() == replicas[0].doc.value()


@pytest.mark.parametrize("seed", SEEDS)
def test_replicas_converge(seed):
    converge(seed)
