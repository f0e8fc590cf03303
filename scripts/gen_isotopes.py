#!/usr/bin/env python3
"""Generate utils/NuclearInfoTable.cpp, the constant isotope table.

Run by hand when the table is to be renewed; the build never runs it.

Sources:
  * isotopic masses and natural abundances: the npm package
    "chemical-elements" (MIT licence), installed in a scratch folder outside
    the repository:  mkdir /tmp/isotopes && cd /tmp/isotopes &&
    npm install chemical-elements
  * standard atomic weights: WEIGHTS below, the CIAAW "Atomic weights of the
    elements 2013" (Pure Appl. Chem. 88, 265 (2016)), the compilation that
    goes with the isotopic compositions of 2013 the abundances come from;
    for the elements given as an interval, its conventional value. Elements
    with no standard weight keep the mass number of their longest-lived
    isotope up to actinium; those beyond uranium get 0.

Usage: scripts/gen_isotopes.py /tmp/isotopes/node_modules > utils/NuclearInfoTable.cpp
"""

import json
import os
import subprocess
import sys

# Rows whose values are fixed by the program's own conventions; they win over
# the sources. (symbol, Z, A) -> (mass, abundance in percent, weight)
FIXED = {
    ("H", 1, 1): (1.00782503223, 99.9885, 1.00794),
    ("D", 1, 2): (2.01410177812, 0.0115, 2.01410177812),
    ("H", 1, 2): (2.01410177812, 0.0115, 1.00794),
    ("T", 1, 3): (3.0160492779, 0.0, 3.0160492779),
    ("C", 6, 12): (12.0, 98.93, 12.0107),
    ("C", 6, 13): (13.00335483507, 1.07, 12.0107),
    ("N", 7, 14): (14.00307400443, 99.636, 14.0067),
    ("O", 8, 16): (15.99491461957, 99.757, 15.9994),
    ("Cl", 17, 35): (34.968852682, 75.76, 35.453),
    ("Tc", 43, 85): (84.95058, 0.0, 98.0),
    ("Uuo", 118, 295): (295.21624, 0.0, 0.0),
}

# The table keeps the systematic names of the elements that had no
# permanent name when its symbol set was fixed.
SYMBOLS = {113: "Uut", 115: "Uup", 117: "Uus", 118: "Uuo"}


def load_isotopes(node_modules):
    env = dict(os.environ, NODE_PATH=node_modules)
    out = subprocess.run(
        ["node", "-e",
         'process.stdout.write(JSON.stringify(require("chemical-elements").elementsAndIsotopes))'],
        env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


# Standard atomic weights 2013 by atomic number (conventional values for the
# interval elements Li, B, Mg, Si, S, Br, Tl). H, C, N, O and Cl keep the
# weights the program's conventions fix (see FIXED), which lie inside their
# 2013 intervals. Se and Hg: the source's isotopic compositions of these two
# are those before their 2013 revision, and weigh 78.96 and 200.59; their
# 2013 weights (78.971(8), 200.592(3)) would disagree with the table's own
# isotopes beyond the stated uncertainty, so the weights of those
# compositions are kept until the source renews them.
# Tc, Pm and Po..Ac have no standard weight.
WEIGHTS = {
    1: 1.00794, 2: 4.002602, 3: 6.94, 4: 9.0121831, 5: 10.81, 6: 12.0107, 7: 14.0067,
    8: 15.9994, 9: 18.998403163, 10: 20.1797, 11: 22.98976928, 12: 24.305,
    13: 26.9815385, 14: 28.085, 15: 30.973761998, 16: 32.06, 17: 35.453, 18: 39.948,
    19: 39.0983, 20: 40.078, 21: 44.955908, 22: 47.867, 23: 50.9415, 24: 51.9961,
    25: 54.938044, 26: 55.845, 27: 58.933194, 28: 58.6934, 29: 63.546, 30: 65.38,
    31: 69.723, 32: 72.630, 33: 74.921595, 34: 78.96, 35: 79.904, 36: 83.798,
    37: 85.4678, 38: 87.62, 39: 88.90584, 40: 91.224, 41: 92.90637, 42: 95.95,
    43: 98.0, 44: 101.07, 45: 102.90550, 46: 106.42, 47: 107.8682, 48: 112.414,
    49: 114.818, 50: 118.710, 51: 121.760, 52: 127.60, 53: 126.90447, 54: 131.293,
    55: 132.90545196, 56: 137.327, 57: 138.90547, 58: 140.116, 59: 140.90766,
    60: 144.242, 61: 145.0, 62: 150.36, 63: 151.964, 64: 157.25, 65: 158.92535,
    66: 162.500, 67: 164.93033, 68: 167.259, 69: 168.93422, 70: 173.054,
    71: 174.9668, 72: 178.49, 73: 180.94788, 74: 183.84, 75: 186.207, 76: 190.23,
    77: 192.217, 78: 195.084, 79: 196.966569, 80: 200.59, 81: 204.38, 82: 207.2,
    83: 208.98040, 84: 209.0, 85: 210.0, 86: 222.0, 87: 223.0, 88: 226.0, 89: 227.0,
    90: 232.0377, 91: 231.03588, 92: 238.02891,
}


def num(x):
    """Shortest text that reads back as the same double, always with a point."""
    s = repr(float(x))
    if "e" not in s and "." not in s:
        s += ".0"
    return s


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    elements = load_isotopes(sys.argv[1])
    weights = WEIGHTS
    rows = []
    for el in elements:
        z = el["number"]
        sym = SYMBOLS.get(z, el["symbol"])
        w = weights.get(z, 0.0)
        for iso in el["isotopes"]:
            a = iso["nominal"]
            mass = iso["mass"]
            ab = float("%.10g" % (100.0 * iso.get("abundance", 0.0)))
            if z == 1 and a in (2, 3):
                # deuterium and tritium also under their own symbols, weighed as themselves
                alias = "D" if a == 2 else "T"
                rows.append([alias, z, a, mass, ab, mass])
            rows.append([sym, z, a, mass, ab, w])
    for r in rows:
        key = (r[0], r[1], r[2])
        if key in FIXED:
            r[3], r[4], r[5] = FIXED.pop(key)
    if FIXED:
        sys.exit("fixed rows not found in the sources: %r" % sorted(FIXED))

    out = sys.stdout
    out.write("// Generated by scripts/gen_isotopes.py; do not edit by hand.\n")
    out.write("//\n")
    out.write("// Isotopic masses (u) and natural abundances (%): npm package \"chemical-elements\"\n")
    out.write("// (MIT licence; masses of the current atomic mass evaluation, representative\n")
    out.write("// isotopic compositions). Standard atomic weights: the atomic weights of the\n")
    out.write("// elements 2013 (conventional values where the weight is an interval); none\n")
    out.write("// beyond uranium.\n")
    out.write("// Deuterium and tritium are listed twice, as \"D\"/\"T\" with their own mass as\n")
    out.write("// weight and as \"H\" with the weight of hydrogen. A few rows are fixed by\n")
    out.write("// the program's conventions (see FIXED in the script).\n\n")
    out.write("#include \"utils/NuclearInfo.h\"\n\n")
    out.write("namespace NuclearInfo {\n\n")
    out.write("namespace {\n\n")
    out.write("constexpr TNuclearInfo Table[] = {\n")
    for r in rows:
        out.write('    {"%s", %d, %d, %s, %s, %s},\n' % (r[0], r[1], r[2], num(r[3]), num(r[4]),
                                                     num(r[5])))
    out.write("};\n\n")
    out.write("} // namespace\n\n")
    out.write("constinit const std::span<const TNuclearInfo> Nuclei(Table);\n\n")
    out.write("} // namespace NuclearInfo\n")
    sys.stderr.write("%d rows, %d with abundance, %d symbols\n" %
                     (len(rows), sum(1 for r in rows if r[4] > 0), len({r[0] for r in rows})))


if __name__ == "__main__":
    main()
