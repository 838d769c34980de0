#!/usr/bin/env python3
"""Writes DesSlices.inc: the eight substitution boxes of the block cipher as logic on bit
slices, for the cipher's many-blocks-at-once path (DesCipher.cpp).

Each box maps a 6-bit number a (a0 the least significant bit) to the 4-bit value
box[row][column], row = 2*a5 + a0, column = a4 a3 a2 a1. As logic, every output bit is the OR,
over the 16 values of four of the inputs, of that value's minterm AND a function of the two
remaining inputs; the pair is chosen per box to need the fewest operations. The result is
checked here against the table for all 64 inputs.

    python3 framework/basic/simple/make_des_slices.py > framework/basic/simple/DesSlices.inc
    clang-format -i framework/basic/simple/DesSlices.inc
"""
import itertools
import re
import sys
from pathlib import Path

TABLES = Path(__file__).with_name("DesTables.h").read_text()


def read_boxes():
    body = TABLES[TABLES.index("kSBoxes[8][4][16]"):]
    body = body[body.index("=") + 1 : body.index(";")]
    numbers = [int(n) for n in re.findall(r"\d+", body)]
    assert len(numbers) == 8 * 64
    return [[numbers[b * 64 + r * 16 : b * 64 + r * 16 + 16] for r in range(4)] for b in range(8)]


def box_value(box, a):
    row = 2 * ((a >> 5) & 1) + (a & 1)
    column = (a >> 1) & 15
    return box[row][column]


class Circuit:
    """Straight-line code over named words, with each word's truth table over the 64 inputs
    (for reuse and for the check). A literal is (name, negated): negations are carried along
    and folded into and-not forms, so they seldom cost an operation of their own."""

    def __init__(self):
        self.lines = []
        self.values = {}
        self.by_value = {}
        self.count = 0
        for t in range(6):
            v = sum(1 << a for a in range(64) if (a >> t) & 1)
            self.values[f"a{t}"] = v
            self.by_value[v] = f"a{t}"

    def emit(self, expression, value):
        if value in self.by_value:
            return self.by_value[value]
        name = f"t{self.count}"
        self.count += 1
        self.lines.append(f"const W {name} = {expression};")
        self.values[name] = value
        self.by_value[value] = name
        return name

    def value(self, literal):
        name, negated = literal
        return (~self.values[name] & ALL) if negated else self.values[name]

    def AND(self, x, y):
        (a, na), (b, nb) = x, y
        if not na and not nb:
            return (self.emit(f"{a} & {b}", self.values[a] & self.values[b]), False)
        if na and nb:
            return (self.emit(f"{a} | {b}", self.values[a] | self.values[b]), True)
        if na:
            a, b = b, a
        # a & ~b
        return (self.emit(f"~{b} & {a}", self.values[a] & ~self.values[b] & ALL), False)

    def OR(self, x, y):
        (a, na), (b, nb) = x, y
        if not na and not nb:
            return (self.emit(f"{a} | {b}", self.values[a] | self.values[b]), False)
        if na and nb:
            return (self.emit(f"{a} & {b}", self.values[a] & self.values[b]), True)
        if na:
            a, b = b, a
        # a | ~b = ~(b & ~a)
        return (self.emit(f"~{a} & {b}", self.values[b] & ~self.values[a] & ALL), True)

    def XOR(self, x, y):
        (a, na), (b, nb) = x, y
        return (self.emit(f"{a} ^ {b}", self.values[a] ^ self.values[b]), na != nb)

    def positive(self, literal):
        name, negated = literal
        if not negated:
            return name
        return self.emit(f"~{name}", ~self.values[name] & ALL)


ALL = (1 << 64) - 1


def two_input_function(c, p, q, table):
    """The literal for a function of inputs p and q given as a 4-bit table indexed 2*q + p.
    None for the constant 0, 'ones' for the constant 1."""
    if table == 0:
        return None
    if table == 15:
        return "ones"
    P, Q = (f"a{p}", False), (f"a{q}", False)

    def neg(x):
        return (x[0], not x[1])

    forms = {
        0b1010: lambda: P,
        0b1100: lambda: Q,
        0b0101: lambda: neg(P),
        0b0011: lambda: neg(Q),
        0b1000: lambda: c.AND(P, Q),
        0b0010: lambda: c.AND(P, neg(Q)),
        0b0100: lambda: c.AND(neg(P), Q),
        0b0001: lambda: c.AND(neg(P), neg(Q)),
        0b1110: lambda: c.OR(P, Q),
        0b0110: lambda: c.XOR(P, Q),
        0b1001: lambda: neg(c.XOR(P, Q)),
        0b0111: lambda: neg(c.AND(P, Q)),
        0b1101: lambda: neg(c.AND(P, neg(Q))),
        0b1011: lambda: neg(c.AND(neg(P), Q)),
    }
    return forms[table]()


def pair_minterms(c, x, y):
    X, Y = (f"a{x}", False), (f"a{y}", False)
    nX, nY = (X[0], True), (Y[0], True)
    # indexed 2*y + x
    return [c.AND(nX, nY), c.AND(X, nY), c.AND(nX, Y), c.AND(X, Y)]


def build(box, p, q, polarities):
    c = Circuit()
    rest = [t for t in range(6) if t not in (p, q)]
    low = pair_minterms(c, rest[0], rest[1])
    high = pair_minterms(c, rest[2], rest[3])
    minterms = {}

    def minterm(i):
        if i not in minterms:
            minterms[i] = c.AND(low[i & 3], high[i >> 2])
        return minterms[i]

    outputs = []
    for u in range(4):
        # An output is made directly or as the complement of its complement, whichever is
        # cheaper (polarities says which).
        negate = (polarities >> u) & 1
        groups = {}  # the function of the pair -> the values of the other four where it applies
        for i in range(16):
            table = 0
            for k in range(4):
                a = 0
                for bit, t in zip((i & 1, (i >> 1) & 1, (i >> 2) & 1, (i >> 3) & 1), rest):
                    a |= bit << t
                a |= (k & 1) << p
                a |= (k >> 1) << q
                if ((box_value(box, a) >> u) & 1) != negate:
                    table |= 1 << k
            if table:
                groups.setdefault(table, []).append(i)
        terms = []
        for table, values in groups.items():
            # The minterms sharing a function are joined first: one AND for the group.
            joined = minterm(values[0])
            for i in values[1:]:
                joined = c.OR(joined, minterm(i))
            g = two_input_function(c, p, q, table)
            terms.append(joined if g == "ones" else c.AND(joined, g))
        out = terms[0]
        for t in terms[1:]:
            out = c.OR(out, t)
        if negate:
            out = (out[0], not out[1])
        outputs.append(c.positive(out))
    return c, outputs


def check(box, c, outputs):
    for u, name in enumerate(outputs):
        value = c.values[name]
        for a in range(64):
            assert ((value >> a) & 1) == ((box_value(box, a) >> u) & 1)


def main():
    boxes = read_boxes()
    out = [
        "// Generated by make_des_slices.py from DesTables.h: do not edit.",
        "// The substitution boxes as logic on bit slices: a0..a5 are the bits of the 6-bit",
        "// group (a0 the least significant), o0..o3 the bits of the box's value.",
        "",
        "template <int B>",
        "struct SlicedSBox;",
        "",
    ]
    total = 0
    for b, box in enumerate(boxes):
        best = None
        for p, q in itertools.combinations(range(6), 2):
            for polarities in range(16):
                c, outputs = build(box, p, q, polarities)
                if best is None or c.count < best[0].count:
                    best = (c, outputs)
        c, outputs = best
        check(box, c, outputs)
        total += c.count
        out.append("template <>")
        out.append(f"struct SlicedSBox<{b}> {{")
        out.append("    template <class W>")
        out.append(
            "    static KUVO_SLICED void Apply(W a0, W a1, W a2, W a3, W a4, W a5, W& o0, W& o1, W& o2, W& o3) {"
        )
        out.extend(c.lines)
        for u, name in enumerate(outputs):
            out.append(f"o{u} = {name};")
        out.append("}")
        out.append("};")
        out.append("")
    out.insert(3, f"// {total} operations in all.")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
