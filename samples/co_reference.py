#!/usr/bin/env python3
"""Writes the reference listings of co.ovt from closed forms, not from the
program: the regression checks compare the program with these.

Levels  E(J) = B J(J+1) - D J^2 (J+1)^2 (cm-1), g = 2J + 1
Lines   R(J): nu = E(J+1) - E(J) = 2B(J+1) - 4D(J+1)^3
        Spol = mu^2 (J+1) / 3                 (Hoenl-London factor J+1, Debye^2)
        A    = 64 pi^4 nu^3 mu^2 (J+1) / (3 h (2J+3))   (CGS, per upper state)
        I    = Spol (exp(-E(J)/kT) - exp(-E(J+1)/kT)) / Q
        Q    = sum over J <= 40 (the molecule's Jmax) of (2J+1) exp(-E(J)/kT)
"""
import math
import os

B, D, MU = 1.922528, 6.121e-6, 0.1098  # cm-1, cm-1, Debye
T = 300.0
K_CM = 1.380649e-23 / (6.62607015e-34 * 2.99792458e10)  # k/hc in cm-1 per K
H_CGS = 6.62607015e-27
JMAX = 40
LINES_JLOW = range(0, 20)  # R(0) .. R(19): the levels of J <= 20
THRESHOLD = 1e-6           # the simulation's intensity threshold


def energy(j):
    return B * j * (j + 1) - D * j * j * (j + 1) ** 2


def q_sum():
    return sum((2 * j + 1) * math.exp(-energy(j) / (K_CM * T)) for j in range(JMAX + 1))


def lines():
    q = q_sum()
    out = []
    for j in LINES_JLOW:
        nu = 2 * B * (j + 1) - 4 * D * (j + 1) ** 3
        assert abs(nu - (energy(j + 1) - energy(j))) < 1e-9
        s = MU ** 2 * (j + 1) / 3
        a = 64 * math.pi ** 4 * nu ** 3 * (MU * 1e-18) ** 2 * (j + 1) / (3 * H_CGS * (2 * j + 3))
        i = s * (math.exp(-energy(j) / (K_CM * T)) - math.exp(-energy(j + 1) / (K_CM * T))) / q
        out.append((j, nu, i, s, a))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = lines()
    shown = [r for r in rows if r[2] >= THRESHOLD]
    total = sum(r[2] for r in rows)
    with open(os.path.join(here, "co.lines"), "w") as f:
        f.write("Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol A Width\n")
        for j, nu, i, s, a in shown:
            f.write("12C16O X %3d e 1 X %3d e 1 %12.4f %.3e %12.4f %12.4f %.7f %.3e 0.000000"
                    " : R(%d) : X1Sigma+ %d e - X1Sigma+ %d e\n"
                    % (j + 1, j, nu, i, energy(j + 1), energy(j), s, a, j, j + 1, j))
        f.write("%d Lines above OThreshold, Total intensity = %.10f\n" % (len(shown), total))
    q = q_sum()
    with open(os.path.join(here, "co.levels"), "w") as f:
        f.write("J Sym # Energy g Population Name\n")
        for j in range(0, 21):
            g = 2 * j + 1
            p = g * math.exp(-energy(j) / (K_CM * T)) / q
            f.write("%3d e 1 %12.4f %4d %.6f X1Sigma+ %d e\n" % (j, energy(j), g, p, j))


if __name__ == "__main__":
    main()
