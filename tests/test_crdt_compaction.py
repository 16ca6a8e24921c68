"""Compaction never splits replicas.

First the faults that random schedules found, one small history each: a
replica that compacts must show what its twin that never compacts shows
after the same later operations.

Then the property: three or four replicas of one document make random edits
of every kind, nested writes inside set members and sequence elements
included, over specifications that nest sets with identity keys (members
holding maps, strings and lists), maps of maps and sequences of maps. Their
operations travel in random order and batches, with duplicates. At random
moments some replicas compact at a causally stable frontier: every replica
has seen every operation it covers, and every operation still in flight
anywhere was made after them. A twin of each replica receives the same
operations and never compacts; after every step each replica shows its
twin's value, and once everything has been delivered all replicas agree.
A fixed set of seeds runs by default; WW_COMPACTION_SEEDS=<n> runs seeds
0 .. n-1 instead (thousands locally).
"""

import json
import os
import random

import pytest

import wirewright as ww
from test_crdt_convergence import dot_of, element, full_sync, key, member, sync

REG = {"kind": "register"}
TEXT = {"kind": "sequence", "materialization": "string"}

# A set of maps identified by "id", and the member key of id 1.
KEYED = {"kind": "set", "keys": [["id"]], "element": {"kind": "map", "values": REG}}
ONE = '[[["id"],{"Int":1}]]'


def add(i):
    return json.dumps([{"kind": "set_add", "path": [], "value": {"Map": {"id": {"Int": i}}}}])


def ops_of(out):
    return json.dumps(json.loads(out)["ops"])


def docs(spec, initial, names="abc"):
    spec_json = json.dumps({"version": 1, "root": spec})
    return [ww.CrdtDocument(spec_json, json.dumps(initial), n) for n in names]


def test_a_write_inside_a_removed_member_outlives_its_compaction():
    # b writes inside a member that a removes at the same time; c compacts
    # once everyone has seen both, then a adds the member again.
    a, b, c = docs(KEYED, {"List": [{"Map": {"id": {"Int": 1}}}]})
    rm = ops_of(a.mutate(json.dumps([{"kind": "set_remove", "path": [], "key": ONE}])))
    wr = ops_of(b.mutate(json.dumps([{"kind": "map_set", "path": [member(ONE)], "key": "name",
                                      "value": {"Str": "B"}}])))
    a.apply(wr), b.apply(rm), c.apply(rm), c.apply(wr)
    dropped = c.compact('{"a":1,"b":1}')
    back = ops_of(a.mutate(add(1)))
    b.apply(back), c.apply(back)
    assert {d.value() for d in (a, b, c)} == {'{"List":[{"Map":{"id":{"Int":1},"name":{"Str":"B"}}}]}'}
    assert dropped == 0


def test_a_removal_that_arrives_before_its_write_keeps_the_entry():
    a, b, c = docs({"kind": "map", "values": REG}, {"Map": {}})
    wa = ops_of(a.mutate('[{"kind":"map_set","path":[],"key":"k","value":{"Int":1}}]'))
    x = ops_of(b.mutate('[{"kind":"map_set","path":[],"key":"z","value":{"Int":0}}]'))
    b.apply(wa)
    rb = ops_of(b.mutate('[{"kind":"map_remove","path":[],"key":"k"}]'))
    for d in (a, c):
        d.apply(x), d.apply(rb)
    dropped = c.compact('{"b":2}')  # the removal names a:1, which c has not seen
    c.apply(wa)
    assert {d.value() for d in (a, b, c)} == {'{"Map":{"z":{"Int":0}}}'}
    assert dropped == 0
    # Once a:1 is covered too, the entry goes.
    assert c.compact('{"a":1,"b":2}') == 1
    assert c.value() == a.value()


def test_a_removal_inside_a_member_that_arrives_before_its_write_keeps_the_member():
    # The removal of "name" inside the member names a:1, which c has not
    # seen when the member's own removal is covered.
    a, b, c = docs(KEYED, {"List": [{"Map": {"id": {"Int": 1}}}]})
    wa = ops_of(a.mutate(json.dumps([{"kind": "map_set", "path": [member(ONE)], "key": "name",
                                      "value": {"Str": "A"}}])))
    x = ops_of(b.mutate(add(2)))
    b.apply(wa)
    rb = ops_of(b.mutate(json.dumps([{"kind": "map_remove", "path": [member(ONE)], "key": "name"},
                                     {"kind": "set_remove", "path": [], "key": ONE}])))
    for d in (a, c):
        d.apply(x), d.apply(rb)
    dropped = c.compact('{"b":3}')
    c.apply(wa)
    back = ops_of(b.mutate(add(1)))
    a.apply(back), c.apply(back)
    assert {d.value() for d in (a, b, c)} == {'{"List":[{"Map":{"id":{"Int":1}}},{"Map":{"id":{"Int":2}}}]}'}
    assert dropped == 0


def test_a_member_whose_inner_write_a_removal_inside_it_hides_is_dropped():
    # b removes "name" inside the member, then a removes the member: a:1
    # stays hidden by b's removal when the member comes back, so the member
    # goes, although b's removal is not covered and stays.
    a, b = docs(KEYED, {"List": [{"Map": {"id": {"Int": 1}}}]}, "ab")
    b.apply(ops_of(a.mutate(json.dumps([{"kind": "map_set", "path": [member(ONE)], "key": "name",
                                         "value": {"Str": "A"}}]))))
    removal = ops_of(b.mutate(json.dumps([{"kind": "map_remove", "path": [member(ONE)], "key": "name"}])))  # b:2
    b.apply(ops_of(a.mutate(add(2))))  # a:2
    a.apply(removal)
    b.apply(ops_of(a.mutate(json.dumps([{"kind": "set_remove", "path": [], "key": ONE}]))))
    assert a.compact('{"a":3}') == 1
    a.apply(ops_of(b.mutate(add(1))))
    assert a.value() == b.value() == '{"List":[{"Map":{"id":{"Int":1}}},{"Map":{"id":{"Int":2}}}]}'


FIRST = {"dot": {"counter": 0, "replica": "$init"}, "index": 0}


def typed_at_1(path):
    return [{"kind": "sequence_splice", "path": path, "index": 1, "delete_count": 0, "values": [{"Str": c}]}
            for c in "xy"]


@pytest.mark.parametrize("spec, initial, removal, typing, after, count", [
    # Removed, a string's characters are hidden but still count for a
    # splice: typing into it after the removal anchors after them.
    ({"kind": "map", "values": TEXT}, {"Map": {"t": {"Str": "ab"}}},
     [{"kind": "map_remove", "path": [], "key": "t"}], typed_at_1([key("t")]), [], 0),
    ({"kind": "set", "keys": [["id"]], "element": {"kind": "map", "fields": {"t": TEXT}}},
     {"List": [{"Map": {"id": {"Int": 1}, "t": {"Str": "ab"}}}]},
     [{"kind": "set_remove", "path": [], "key": ONE}], typed_at_1([member(ONE), key("t")]),
     json.loads(add(1)), 0),
    # Deleted characters anchor an insert that names them.
    ({"kind": "map", "values": TEXT}, {"Map": {"t": {"Str": "ab"}}},
     [{"kind": "sequence_splice", "path": [key("t")], "index": 0, "delete_count": 2, "values": []},
      {"kind": "map_remove", "path": [], "key": "t"}],
     [{"kind": "sequence_insert", "path": [key("t")], "after": FIRST, "values": [{"Str": c}]} for c in "xy"], [],
     2),  # the deleted characters' values go, the entry stays
], ids=["map entry", "set member", "deleted characters"])
def test_a_removed_string_keeps_its_elements_as_anchors(spec, initial, removal, typing, after, count):
    a, c, t = docs(spec, initial, "act")
    done = ops_of(a.mutate(json.dumps(removal)))
    c.apply(done), t.apply(done)
    dropped = c.compact(json.dumps({"a": len(json.loads(done))}))
    for m in typing + after:  # one at a time, as typed
        done = ops_of(a.mutate(json.dumps([m])))
        c.apply(done), t.apply(done)
    assert c.value() == t.value() == a.value()
    assert "yx" in a.value()
    assert dropped == count


# ---- the property ----

def seq(element_policy):
    return {"kind": "sequence", "materialization": "list", "element": element_policy}


PERSON = {"kind": "set", "keys": [["id"], ["meta", "org"]], "element": {"kind": "map", "fields": {
    "meta": {"kind": "map"}, "bio": TEXT, "langs": seq(REG), "tags": {"kind": "set"}}}}

SPECS = [
    # mixed: a register, a string, a set of people, a map of maps, a sequence of maps
    {"kind": "map", "fields": {
        "score": REG,
        "title": TEXT,
        "people": PERSON,
        "docs": {"kind": "map", "values": {"kind": "map", "values": {"kind": "map", "fields": {"body": TEXT}}}},
        "items": seq({"kind": "map", "fields": {"notes": TEXT, "props": {"kind": "map"}, "subs": seq(REG)}}),
        "labels": {"kind": "map"},
    }},
    # set-heavy: members holding strings, lists, maps of maps and a set of their own
    {"kind": "set", "keys": [["id"]], "element": {"kind": "map", "fields": {
        "bio": TEXT, "langs": seq(REG), "attrs": {"kind": "map", "values": {"kind": "map"}},
        "friends": {"kind": "set", "keys": [["id"]], "element": {"kind": "map"}}}}},
    # a sequence of maps
    seq({"kind": "map", "fields": {"text": TEXT, "m": {"kind": "map", "values": {"kind": "map"}},
                                   "kids": {"kind": "set", "keys": [["id"]], "element": {"kind": "map"}}}}),
    # a map of strings, removed and typed into
    {"kind": "map", "values": TEXT},
]

DEFAULT_SEEDS = 12
SEEDS = range(int(os.environ.get("WW_COMPACTION_SEEDS", DEFAULT_SEEDS)))
CHARS = "ab€😀"
POOL = "pqr"


def child_policy(policy, k):
    return policy.get("fields", {}).get(k, policy.get("values", REG))


def scalar(rng):
    return rng.choice([{"Int": rng.randrange(3)}, {"Str": "v"}, "Null", {"Bool": True}, {"Float": 1.5}])


def random_value(rng, policy, depth=0, full=False):
    """A random value of the policy; `full` fills every field and list."""
    kind = policy["kind"]
    lo = 1 if full else 0
    if kind == "register":
        return scalar(rng)
    if kind == "map":
        keys = sorted(policy.get("fields", {})) + ([rng.choice(POOL)] if depth < 3 else [])
        chosen = keys if full else rng.sample(keys, rng.randrange(len(keys) + 1))
        return {"Map": {k: random_value(rng, child_policy(policy, k), depth + 1, full) for k in chosen}}
    if kind == "set":
        return {"List": [member_value(rng, policy, depth, full) for _ in range(rng.randrange(lo, 3))]}
    if policy.get("materialization") == "string":
        return {"Str": "".join(rng.choice(CHARS) for _ in range(rng.randrange(lo, 4)))}
    return {"List": [random_value(rng, policy.get("element", REG), depth + 1, full)
                     for _ in range(rng.randrange(lo, 3))]}


def member_value(rng, set_policy, depth=0, full=False):
    element_policy = set_policy.get("element", REG)
    value = random_value(rng, element_policy, depth + 1, full)
    for path in set_policy.get("keys", []):
        at = value["Map"]
        for k in path[:-1]:
            inner = at.get(k)
            if not isinstance(inner, dict) or "Map" not in inner:
                at[k] = inner = {"Map": {}}
            at = inner["Map"]
        at[path[-1]] = {"Int": rng.randrange(3)} if path[-1] == "id" else {"Str": rng.choice("xy")}
    return value


def touches_identity(identity, run):
    """Whether a key run below a member touches, holds or lies inside an identity path."""
    return any(p[: len(run)] == run or run[: len(p)] == p for p in identity)


def prefer_removed(rng, entries, names):
    """`names`, or most of the time those of its entries that are removed
    (where writes meet compaction) when there are any."""
    removed = [k for k in names if k in entries and
               set(map(dot_key, entries[k].get("dots", entries[k].get("adds", [])))) <=
               set(map(dot_key, entries[k].get("removed", [])))]
    return removed if removed and rng.random() < 0.7 else names


def dot_key(dot):
    return dot["counter"], dot["replica"]


class Target:
    """A place in the document: its path, policy and node state (None when
    the state has none), the identity paths of the closest enclosing member
    with the keys walked below it, and whether it is a string's element."""

    def __init__(self, path, policy, node, identity=None, run=None, in_text=False):
        self.path, self.policy, self.node = path, policy, node
        self.identity, self.run, self.in_text = identity, run, in_text
        empty = [] if policy["kind"] == "sequence" else {}
        self.entries = node.get("entries", empty) if node is not None else empty

    def keys(self):
        """The keys of a map that a write may name here."""
        names = sorted(set(self.entries) | set(self.policy.get("fields", {})) | set(POOL))
        return [k for k in names if self.identity is None or not touches_identity(self.identity, self.run + [k])]

    def descend(self, rng):
        """A random child place, or None."""
        policy, entries = self.policy, self.entries
        kind = policy["kind"]
        if kind == "map" and self.keys():
            k = rng.choice(prefer_removed(rng, entries, self.keys()))
            node = entries[k]["node"] if k in entries else None
            run = self.run + [k] if self.identity is not None else None
            return Target(self.path + [key(k)], child_policy(policy, k), node, self.identity, run)
        if kind == "set" and policy.get("keys") and entries:
            m = rng.choice(prefer_removed(rng, entries, sorted(entries)))
            return Target(self.path + [member(m)], policy.get("element", REG), entries[m]["node"], policy["keys"], [])
        if kind == "sequence" and entries:
            eid, entry = rng.choice(entries)
            return Target(self.path + [element(eid)], policy.get("element", REG), entry["node"],
                          in_text=policy.get("materialization") == "string")
        return None


def live_count(node):
    """The elements of a sequence state without a deletion record."""
    if node is None:
        return 0
    deleted = {json.dumps(pair[0], sort_keys=True) for pair in node["deletes"]}
    return sum(1 for eid, entry in node["entries"] if entry["inserted"]
               and json.dumps(eid, sort_keys=True) not in deleted)


def mutations_at(rng, t):
    """Mutations of a kind that fits the policy at `t`: one, or for a
    sequence at times a few in a row, as typing makes them."""
    kind, entries = t.policy["kind"], t.entries
    if kind == "register":
        value = {"Str": rng.choice(CHARS)} if t.in_text else scalar(rng)
        return [{"kind": "register_set", "path": t.path, "value": value}]
    if kind == "map":
        if not t.keys():
            return []
        k = rng.choice(t.keys())
        if k in entries and rng.random() < 0.45:
            return [{"kind": "map_remove", "path": t.path, "key": k}]
        return [{"kind": "map_set", "path": t.path, "key": k,
                 "value": random_value(rng, child_policy(t.policy, k), 1)}]
    if kind == "set":
        if entries and rng.random() < 0.45:
            return [{"kind": "set_remove", "path": t.path, "key": rng.choice(sorted(entries))}]
        return [{"kind": "set_add", "path": t.path, "value": member_value(rng, t.policy)}]
    element_policy = t.policy.get("element", REG)

    def values(n):
        if t.policy.get("materialization") == "string":
            return [{"Str": rng.choice(CHARS)} for _ in range(n)]
        return [random_value(rng, element_policy, 1) for _ in range(n)]

    ids = [eid for eid, _ in entries]
    choice = rng.randrange(3)
    if choice == 0:
        # Anchored anywhere: the start, any element (deleted, hidden or not
        # inserted ones too), now and then one that was never inserted.
        anchors = ids + [None]
        if rng.random() < 0.05:
            anchors.append({"dot": {"counter": 99, "replica": "zz"}, "index": 0})
        return [{"kind": "sequence_insert", "path": t.path, "after": rng.choice(anchors),
                 "values": values(rng.randrange(1, 3))} for _ in range(rng.choice([1, 2, 3]))]
    if choice == 1 and ids:
        return [{"kind": "sequence_delete", "path": t.path, "ids": rng.sample(ids, min(len(ids), rng.randrange(1, 3)))}]
    # A splice counts every element without a deletion record, hidden ones too.
    length = live_count(t.node)
    splices = []
    for _ in range(rng.choice([1, 2, 3])):
        index = rng.randrange(length + 1)
        deleting = rng.randrange(min(2, length - index) + 1)
        inserted = values(rng.randrange(0 if deleting else 1, 3))
        splices.append({"kind": "sequence_splice", "path": t.path, "index": index, "delete_count": deleting,
                        "values": inserted})
        length += len(inserted) - deleting
    return splices


def random_mutations(rng, spec, root):
    """Mutations at one random place of the document."""
    t = Target([], spec, root)
    while t.policy["kind"] != "register" and rng.random() < 0.6:
        inner = t.descend(rng)
        if inner is None:
            break
        t = inner
    return mutations_at(rng, t)


class Replica:
    def __init__(self, name, rng, spec_json, initial_json, spec):
        self.name, self.rng, self.spec, self.spec_json = name, rng, spec, spec_json
        self.doc = ww.CrdtDocument(spec_json, initial_json, name)
        self.twin = ww.CrdtDocument(spec_json, initial_json, name)  # never compacts
        self.known = {}  # dot -> (dot, operation text), made here or received
        self.seen = set()  # dots applied here
        self.dropped = 0

    def check(self):
        assert self.doc.value() == self.twin.value(), self.name

    def edit(self, made_past):
        """One mutate call of one to three mutations drawn against the
        document (the longest prefix of them that the document takes); the
        past of each operation (the dots its maker had seen) goes into
        `made_past`."""
        rng = self.rng
        root = json.loads(self.doc.state())["root"]
        mutations = [m for _ in range(rng.choice([1, 1, 2])) for m in random_mutations(rng, self.spec, root)]
        while True:
            if not mutations:
                return
            try:
                out = self.doc.mutate(json.dumps(mutations))
                break
            except ValueError:
                mutations.pop()  # a path the document cannot resolve, an identity field, ...
        texts = []
        for op in json.loads(out)["ops"]:
            made_past[dot_of(op)] = frozenset(self.seen)
            text = json.dumps(op, separators=(",", ":"))
            self.known[dot_of(op)] = (dot_of(op), text)
            self.seen.add(dot_of(op))
            texts.append(text)
        effect = out[out.index(',"effect":') + len(',"effect":'):-1]
        assert self.twin.apply("[" + ",".join(texts) + "]") == effect
        self.check()

    def receive(self, ops):
        """Applies `ops` ((dot, text) pairs) in random batches, each to the
        replica and its twin alike; nothing may be refused."""
        rng = self.rng
        ops = list(ops)
        while ops:
            n = rng.choice([1, 1, 2, 3, 8, 40])
            batch, ops = ops[:n], ops[n:]
            text = "[" + ",".join(t for _, t in batch) + "]"
            assert self.doc.apply(text) == self.twin.apply(text)
            for d, t in batch:
                self.known[d] = (d, t)
                self.seen.add(d)
            self.check()

    def compact(self, frontier):
        self.dropped += self.doc.compact(json.dumps(frontier))
        self.check()
        if self.rng.random() < 0.3:
            state = self.doc.state()
            self.doc = ww.CrdtDocument.from_state(self.spec_json, state, self.name)
            assert self.doc.state() == state
            self.check()


def prefix(dots, replica):
    """The largest c such that every dot of `replica` up to c is in `dots`."""
    c = 0
    while (c + 1, replica) in dots:
        c += 1
    return c


def stable_frontier(replicas, made_past):
    """The largest causally stable frontier: every replica has seen every
    covered dot, and every operation that some replica has not yet seen was
    made by a replica that had seen them all."""
    everything = set(made_past)
    names = sorted({d[1] for d in everything})
    in_flight = [d for d in everything if any(d not in r.seen for r in replicas)]
    frontier = {}
    for n in names:
        c = min(prefix(r.seen, n) for r in replicas)
        for d in in_flight:
            c = min(c, prefix(made_past[d], n))
        frontier[n] = c
    return frontier


def run(seed):
    """One schedule; the number of tombstones its compactions removed."""
    rng = random.Random(seed)
    spec = SPECS[seed % len(SPECS)]
    spec_json = json.dumps({"version": 1, "root": spec})
    initial_json = json.dumps(random_value(random.Random(seed), spec, full=True))
    replicas = [Replica(n, rng, spec_json, initial_json, spec) for n in ("a", "b", "c", "d")[: 3 + seed % 2]]
    made_past = {}  # dot -> the dots its maker had seen
    # A frontier covers a replica's dots only while their counters have no
    # gap, and a replica's counter jumps past every counter it has seen: the
    # replicas first edit apart, so that there is something to compact.
    for r in replicas:
        for _ in range(rng.randrange(10)):
            r.edit(made_past)
    # Some replicas compact eagerly, some seldom, some never.
    eagerness = {r.name: rng.choice([0.0, 0.0, 0.5, 0.9]) for r in replicas}
    for _step in range(rng.randrange(20, 50)):
        roll = rng.random()
        if roll < 0.4:
            rng.choice(replicas).edit(made_past)
        elif roll < 0.8:
            src, dst = rng.sample(replicas, 2)
            sync(rng, src, dst, everything=rng.random() < 0.5)
        else:
            if rng.random() < 0.6:
                # Everyone catches up, but for the latest few operations.
                made = list(made_past)
                made = made[: len(made) - rng.randrange(6)]
                known = {d: op for r in replicas for d, op in r.known.items()}
                for r in replicas:
                    ops = [known[d] for d in made if d not in r.seen]
                    ops += [known[d] for d in rng.sample(made, len(made) // 8)]
                    rng.shuffle(ops)
                    r.receive(ops)
            frontier = stable_frontier(replicas, made_past)
            for r in replicas:
                if rng.random() < eagerness[r.name]:
                    # At the largest stable frontier, or below it.
                    r.compact({n: c if rng.random() < 0.7 else rng.randrange(c + 1) for n, c in frontier.items()})
    full_sync(rng, replicas)
    values = {r.doc.value() for r in replicas} | {r.twin.value() for r in replicas}
    assert len(values) == 1, values
    return sum(r.dropped for r in replicas)


@pytest.mark.parametrize("seed", SEEDS)
def test_compaction_keeps_replicas_together(seed):
    run(seed)
