#!/usr/bin/env python3
"""Writes the level reference of ch3f.ovt from the closed form of a prolate
symmetric top, not from the program:

  E(J, K) = B J(J+1) + (A - B) K^2 - DJ J^2 (J+1)^2 - DJK J(J+1) K^2

Levels of |K| not a multiple of 3 are of symmetry E, those of K = 0 A+, and
each K = 3n > 0 gives one A+ and one A- level; within a block of one J and
symmetry the index counts the levels upwards in energy (K upwards here).
"""
import os

B, A, DJ, DJK = 0.851794, 5.182, 2.008e-6, 1.4667e-5
JMAX = 10


def energy(j, k):
    return B * j * (j + 1) + (A - B) * k * k - DJ * (j * (j + 1)) ** 2 - DJK * j * (j + 1) * k * k


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ch3f.levels"), "w") as f:
        f.write("J Sym # Energy\n")
        for j in range(JMAX + 1):
            blocks = {"A+": [], "A-": [], "E": []}
            for k in range(j + 1):
                if k % 3:
                    blocks["E"].append(k)
                elif k == 0:
                    blocks["A+"].append(k)
                else:
                    blocks["A+"].append(k)
                    blocks["A-"].append(k)
            for sym, ks in blocks.items():
                for index, k in enumerate(sorted(ks, key=lambda k: energy(j, k)), 1):
                    f.write("%2d %-2s %2d %12.4f\n" % (j, sym, index, energy(j, k)))


if __name__ == "__main__":
    main()
