"""CrdtDocument with sequence inserts whose anchors form any graph: an
element after itself, after a later element of its own operation, after an
id never inserted, deleted, or of another (nested) sequence, chains and
cycles across operations, delivered in any order. Each call is an ordinary
accepted operation; the value equals that of the document restored from
its state and that of a plain walk of the anchors in the saved state, and
each effect's patch leads from the value before to the value after."""

import json

import pytest

import wirewright as ww

LIST = {"version": 1, "root": {"kind": "sequence"}}
NESTED = {"version": 1, "root": {"kind": "map", "fields": {
    "s": {"kind": "sequence", "materialization": "string"},
    "l": {"kind": "sequence", "element": {"kind": "map", "fields": {
        "t": {"kind": "sequence", "materialization": "string"}}}}}}}
NESTED_VALUE = {"Map": {"s": {"Str": "ab"}, "l": {"List": [{"Map": {"t": {"Str": "c"}}}, {"Map": {"t": {"Str": "d"}}}]}}}
INIT = ("0", "$init")  # the initial value's dot: ("0", "$init", i) is its element i


def dot(counter, replica):
    return {"counter": counter, "replica": replica}


def eid(counter, replica, index=0):
    return {"dot": dot(int(counter), replica), "index": index}


def ins(counter, replica, after, values, path=()):
    return {"kind": "sequence_insert", "dot": {"counter": counter, "replica": replica}, "path": list(path),
            "after": None if after is None else eid(*after), "values": values}


def delete(counter, replica, ids, path=()):
    return {"kind": "sequence_delete", "dot": {"counter": counter, "replica": replica}, "path": list(path),
            "ids": [eid(*i) for i in ids]}


def ints(*ns):
    return [{"Int": n} for n in ns]


def chars(text):
    return [{"Str": c} for c in text]


S = [{"kind": "key", "key": "s"}]
L = [{"kind": "key", "key": "l"}]


def t_of(*element):
    return L + [{"kind": "element", "id": eid(*element)}, {"kind": "key", "key": "t"}]


# The plain walk of the anchors over a saved state, and the value it gives.

def order(node):
    def key(i):
        return (i["dot"]["counter"], i["dot"]["replica"].encode(), i["index"])

    entries = sorted(node["entries"], key=lambda pair: key(pair[0]))
    children = {}
    for i, e in entries:
        if e["inserted"]:
            children.setdefault(None if e["after"] is None else key(e["after"]), []).append(i)
    visited, out = set(), []

    def append_children(anchor):
        stack = list(children.get(anchor, []))
        while stack:
            i = stack.pop()
            if key(i) in visited:
                continue
            visited.add(key(i))
            out.append(i)
            stack.extend(children.get(key(i), []))

    append_children(None)
    for i, e in entries:
        if e["inserted"] and key(i) not in visited:
            visited.add(key(i))
            out.append(i)
            append_children(key(i))
    by_key = {key(i): e for i, e in entries}
    deleted = {key(i) for i, _ in node["deletes"]}
    return [by_key[key(i)] for i in out if key(i) not in deleted]


def walked(node, policy):
    """The value of a node state under its policy, for the specifications
    above (no removals)."""
    kind = policy["kind"]
    if kind == "register":
        return node["value"]
    if kind == "map":
        return {"Map": {k: walked(e["node"], policy["fields"][k]) for k, e in sorted(node["entries"].items())}}
    element = policy.get("element", {"kind": "register"})
    values = [walked(e["node"], element) for e in order(node) if e["node"] is not None]
    if policy.get("materialization") == "string":
        return {"Str": "".join(v["Str"] for v in values)}
    return {"List": values}


def deliver(spec, value, calls):
    """Applies each call's operations, checking the document after each; its value."""
    d = ww.CrdtDocument(json.dumps(spec), json.dumps(value), "z")
    for ops in calls:
        before = d.value()
        effect = json.loads(d.apply(json.dumps(ops)))
        check(spec, d, before, effect["patch"])
    return json.loads(d.value())


def check(spec, d, before, patch):
    value = d.value()
    assert ww.apply(before, json.dumps(patch)) == value
    assert ww.CrdtDocument.from_state(json.dumps(spec), d.state(), "y").value() == value
    assert json.loads(value) == walked(json.loads(d.state())["root"], spec["root"])


# (specification, initial value, calls of operations, the value at the end)
GRAPHS = {
    "after itself": (LIST, {"List": []}, [[ins(5, "p", (5, "p"), ints(1))]], ints(1)),
    "after itself, then others at the start": (
        LIST, {"List": ints(0)},
        [[ins(5, "p", (5, "p"), ints(1))], [ins(6, "q", None, ints(2)), ins(7, "q", (6, "q"), ints(3))]],
        ints(2, 3, 0, 1)),
    "after the last element of its own operation": (
        LIST, {"List": []}, [[ins(5, "p", (5, "p", 2), ints(1, 2, 3))]], ints(1, 2, 3)),
    "after a later operation of the same batch": (
        LIST, {"List": []}, [[ins(5, "p", (6, "q"), ints(1)), ins(6, "q", None, ints(2))]], ints(2, 1)),
    "after an id never inserted": (
        LIST, {"List": ints(0)},
        [[ins(5, "p", (9, "gone"), ints(1, 2))], [ins(6, "q", None, ints(3))], [ins(7, "q", (5, "p", 1), ints(4))]],
        ints(3, 0, 1, 2, 4)),
    "after a deleted element": (
        LIST, {"List": ints(0, 1)},
        [[delete(5, "p", [INIT + (1,)])], [ins(6, "q", INIT + (1,), ints(2))]], ints(0, 2)),
    "after an element of another sequence": (
        NESTED, NESTED_VALUE,
        [[ins(5, "p", (6, "p"), [{"Map": {"t": {"Str": "x"}}}], L), ins(6, "p", (5, "p"), chars("y"), S)]],
        {"Map": {"s": {"Str": "aby"}, "l": {"List": [
            {"Map": {"t": {"Str": "c"}}}, {"Map": {"t": {"Str": "d"}}}, {"Map": {"t": {"Str": "x"}}}]}}}),
    "after an element of another nested sequence": (
        NESTED, NESTED_VALUE,
        [[ins(5, "p", None, chars("xy"), t_of(*INIT, 0))], [ins(6, "q", (5, "p", 1), chars("z"), t_of(*INIT, 1))],
         [ins(7, "q", (6, "q"), chars("w"), t_of(*INIT, 1))]],
        {"Map": {"s": {"Str": "ab"}, "l": {"List": [
            {"Map": {"t": {"Str": "xyc"}}}, {"Map": {"t": {"Str": "dzw"}}}]}}}),
    "two operations anchored at each other": (
        LIST, {"List": ints(0)},
        [[ins(6, "q", (5, "p"), ints(2))], [ins(5, "p", (6, "q"), ints(1))]], ints(0, 1, 2)),
    "a cycle of three across operations": (
        LIST, {"List": []},
        [[ins(7, "r", (5, "p", 1), ints(3))], [ins(6, "q", (7, "r"), ints(2))],
         [ins(5, "p", (6, "q"), ints(1, 11))]],
        ints(1, 11, 3, 2)),
    "a chain delivered backwards": (
        LIST, {"List": ints(0)},
        [[ins(8, "p", (7, "p", 1), ints(4))], [ins(7, "p", (6, "p"), ints(2, 3))], [ins(6, "p", INIT + (0,), ints(1))]],
        ints(0, 1, 2, 3, 4)),
    "a chain delivered backwards in one batch": (
        LIST, {"List": ints(0)},
        [[ins(8, "p", (7, "p", 1), ints(4)), ins(7, "p", (6, "p"), ints(2, 3)), ins(6, "p", INIT + (0,), ints(1))]],
        ints(0, 1, 2, 3, 4)),
    "a string element after itself": (
        NESTED, NESTED_VALUE, [[ins(5, "p", (5, "p"), chars("x"), S), ins(6, "p", (5, "p"), chars("yz"), t_of(*INIT, 0))]],
        {"Map": {"s": {"Str": "abx"}, "l": {"List": [
            {"Map": {"t": {"Str": "cyz"}}}, {"Map": {"t": {"Str": "d"}}}]}}}),
}


@pytest.mark.parametrize("name", GRAPHS)
def test_any_anchor_graph_is_accepted_and_ordered_as_the_walk(name):
    spec, value, calls, expected = GRAPHS[name]
    final = deliver(spec, value, calls)
    if spec is LIST:
        expected = {"List": expected}
    assert final == expected


def test_a_local_insert_after_its_own_next_id():
    # The next id of a mutation is predictable: it may name itself as anchor.
    d = ww.CrdtDocument(json.dumps(NESTED), json.dumps(NESTED_VALUE), "z")
    for path in (S, L, t_of(*INIT, 1)):
        value = [{"Map": {"t": {"Str": "q"}}}] if path is L else chars("q")
        before = d.value()
        nxt = json.loads(d.state())["context"].get("dots", [{"counter": 0}])[-1]["counter"] + 1
        out = json.loads(d.mutate(json.dumps([{"kind": "sequence_insert", "path": path,
                                                "after": eid(nxt, "z"), "values": value}])))
        assert out["ops"][0]["dot"] == {"counter": nxt, "replica": "z"}
        check(NESTED, d, before, out["effect"]["patch"])
    assert json.loads(d.value()) == {"Map": {"s": {"Str": "abq"}, "l": {"List": [
        {"Map": {"t": {"Str": "c"}}}, {"Map": {"t": {"Str": "dq"}}}, {"Map": {"t": {"Str": "q"}}}]}}}


def test_a_failed_call_leaves_anchor_graphs_as_they_were():
    spec = LIST
    d = ww.CrdtDocument(json.dumps(spec), json.dumps({"List": ints(0)}), "z")
    d.apply(json.dumps([ins(5, "p", (9, "gone"), ints(1)), ins(6, "p", (6, "p"), ints(2))]))
    state, value = d.state(), d.value()
    bad = {"kind": "register_set", "dot": {"counter": 1, "replica": "x"}, "path": [], "value": "Null"}
    for ops in ([ins(9, "gone", None, ints(3))],  # adopts the element waiting for it
                [ins(4, "p", (6, "p"), ints(4)), ins(8, "q", (8, "q"), ints(5, 6))],
                [ins(7, "p", (5, "p"), ints(7)), ins(3, "q", None, ints(8))]):
        with pytest.raises(ValueError, match="register_set path does not address a register"):
            d.apply(json.dumps(ops + [bad]))
        assert (d.state(), d.value()) == (state, value)
        d.apply(json.dumps(ops))  # and then accepted as any other
        check(spec, d, value, json.loads(ww.diff(value, d.value())))
        state, value = d.state(), d.value()


def test_a_write_that_moves_an_element_of_a_saved_state():
    # A saved state may hold an element whose operation its context never
    # saw; that operation, applied later, gives it another anchor.
    spec = {"version": 1, "root": {"kind": "map", "fields": {"l": {"kind": "sequence"}}}}
    def element(n, d, after):
        return {"after": after, "node": {"kind": "register", "value": {"Int": n}, "dot": d}, "inserted": True}

    sequence = {"kind": "sequence", "deletes": [], "entries": [
        [eid(1, "a"), element(1, dot(1, "a"), None)], [eid(5, "p"), element(2, dot(5, "p"), eid(9, "gone"))]]}
    state = {"state_version": 1, "spec_hash": ww.crdt_spec_hash(json.dumps(spec)),
             "context": {"dots": [dot(1, "a")]}, "fingerprints": [[dot(1, "a"), "sha256:" + "0" * 64]],
             "root": {"kind": "map", "entries": {"l": {"node": sequence, "dots": [dot(1, "a")]}}}}
    d = ww.CrdtDocument.from_state(json.dumps(spec), json.dumps(state), "z")
    before = d.value()
    assert json.loads(before) == {"Map": {"l": {"List": ints(1, 2)}}}
    write = {"kind": "map_set", "dot": dot(5, "p"), "path": [], "key": "l", "value": {"List": ints(3)}}
    bad = {"kind": "register_set", "dot": dot(6, "p"), "path": [], "value": "Null"}
    saved = d.state()
    with pytest.raises(ValueError, match="register_set path does not address a register"):
        d.apply(json.dumps([write, bad]))
    assert (d.state(), d.value()) == (saved, before)
    effect = json.loads(d.apply(json.dumps([write])))
    check(spec, d, before, effect["patch"])
    assert json.loads(d.value()) == {"Map": {"l": {"List": ints(3, 1)}}}
