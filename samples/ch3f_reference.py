#!/usr/bin/env python3
"""Writes the level reference of ch3f.ovt from the closed form of a prolate
symmetric top, not from the program:

  E(J, K) = B J(J+1) + (A - B) K^2 - DJ J^2 (J+1)^2 - DJK J(J+1) K^2

Levels of |K| not a multiple of 3 are of symmetry E, those of K = 0 A+, and
each K = 3n > 0 gives one A+ and one A- level; within a block of one J and
symmetry the index counts the levels upwards in energy (K upwards here).
Every level weighs 2J+1: the E level stands for its +K/-K pair, whose
nuclear-spin weight (three protons) is that of one A level.

Lines  R(J, K): nu = E(J+1, K) - E(J, K)
       Spol = mu^2 ((J+1)^2 - K^2) / (3 (J+1))     (Debye^2)
       A    = 64 pi^4 nu^3 mu^2 ((J+1)^2 - K^2) / (3 h (J+1) (2J+3))  (CGS)
       I    = Spol (exp(-E(J,K)/kT) - exp(-E(J+1,K)/kT)) / Q
       Q    = sum of (2J+1) exp(-E/kT) over every level, to convergence
"""
import math
import os

B, A, DJ, DJK = 0.851794, 5.182, 2.008e-6, 1.4667e-5
MU = 1.8585  # Debye
T = 300.0
K_CM = 1.380649e-23 / (6.62607015e-34 * 2.99792458e10)  # k/hc in cm-1 per K
H_CGS = 6.62607015e-27
JMAX = 10
THRESHOLD = 1e-6  # the simulation's intensity threshold


def energy(j, k):
    return B * j * (j + 1) + (A - B) * k * k - DJ * (j * (j + 1)) ** 2 - DJK * j * (j + 1) * k * k


def symmetries(k):
    if k == 0:
        return ["A+"]
    if k % 3:
        return ["E"]
    return ["A+", "A-"]


def index(j, k, sym):
    ks = [x for x in range(j + 1) if sym in symmetries(x)]
    return sorted(ks, key=lambda x: energy(j, x)).index(k) + 1


def q_sum():
    return sum((2 * j + 1) * math.exp(-energy(j, k) / (K_CM * T))
               for j in range(150) for k in range(j + 1) for _ in symmetries(k))


def write_lines(path):
    q = q_sum()
    rows = []
    for j in range(JMAX):
        for k in range(j + 1):
            for sym in symmetries(k):
                nu = energy(j + 1, k) - energy(j, k)
                hl = ((j + 1) ** 2 - k * k) / (j + 1)
                s = MU ** 2 * hl / 3
                a = 64 * math.pi ** 4 * nu ** 3 * (MU * 1e-18) ** 2 * hl / (3 * H_CGS * (2 * j + 3))
                i = s * (math.exp(-energy(j, k) / (K_CM * T))
                         - math.exp(-energy(j + 1, k) / (K_CM * T))) / q
                rows.append((j, k, sym, nu, i, s, a))
    shown = [r for r in rows if r[4] >= THRESHOLD]
    with open(path, "w") as f:
        f.write("Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol A Width\n")
        for j, k, sym, nu, i, s, a in shown:
            label = "qR%d%s(%d)" % (k, sym if sym != "E" and k else "", j)
            f.write("12CH3F X %3d %-2s %d X %3d %-2s %d %12.4f %.3e %12.4f %12.4f %.6f %.3e 0.000000"
                    " : %s : X1A1 %d %d %s - X1A1 %d %d %s\n"
                    % (j + 1, sym, index(j + 1, k, sym), j, sym, index(j, k, sym), nu, i,
                       energy(j + 1, k), energy(j, k), s, a, label, j + 1, k, sym, j, k, sym))
        f.write("%d Lines above OThreshold, Total intensity = %.10f\n"
                % (len(shown), sum(r[4] for r in rows)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_lines(os.path.join(here, "ch3f.lines"))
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
