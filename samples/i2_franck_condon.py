#!/usr/bin/env python3
"""Computes the vibrational overlap magnitudes of the iodine B-X system from
the term-value fits the program carries (orvante/spectrum/I2.cpp), for the
table FRANCKCONDON there: upper level v' = 0..70 by lower level v'' = 0..20.

For each state: RKR turning points from G(v) and B(v) (the constant term of
G removed, so that G is measured from the potential minimum), the potential
between them by linear interpolation on each branch, the vibrational wave
functions by Numerov integration (eigenvalue by bisection on the node count,
outward and inward solutions joined at the outer turning point), and the
overlap integral on the common grid. Writes the table as C++ rows.
Reduced mass of 127I2: 126.904473 u / 2.
"""
import math
import sys

MU = 126.904473 / 2.0
C = 16.857629206  # hbar^2 / (2 u A^2) in cm-1, so that B = C / (mu r^2)


def coeffs(name):
    text = open(sys.argv[1] if len(sys.argv) > 1 else "orvante/spectrum/I2.cpp").read()
    start = text.index("constexpr double %s[] = {" % name)
    body = text[text.index("{", start) + 1:text.index("}", start)]
    return [float(x) for x in body.replace("\n", " ").split(",") if x.strip()]


def poly(c, x):
    return sum(ci * x ** i for i, ci in enumerate(c))


GAUSS_N = 48


def gauss_legendre(n):
    xs, ws = [], []
    for i in range(1, n + 1):
        x = math.cos(math.pi * (i - 0.25) / (n + 0.5))
        for _ in range(100):
            p0, p1 = 1.0, x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = n * (x * p1 - p0) / (x * x - 1)
            dx = p1 / dp
            x -= dx
            if abs(dx) < 1e-15:
                break
        xs.append(x)
        ws.append(2 / ((1 - x * x) * dp * dp))
    return xs, ws


GX, GW = gauss_legendre(GAUSS_N)


def rkr(G, B, x):
    """Turning points at x = v + 1/2 (G(0) = 0)."""
    # x' = x - t^2 removes the inverse square root at x' = x.
    s = math.sqrt(x)
    f = g = 0.0
    for xi, wi in zip(GX, GW):
        t = 0.5 * s * (xi + 1)
        w = 0.5 * s * wi
        xp = x - t * t
        d = G(x) - G(xp)
        k = 2 * t / math.sqrt(d) if t > 0 else 2 / math.sqrt((G(x) - G(x - 1e-9)) / 1e-9)
        f += w * k
        g += w * k * B(xp)
    f *= math.sqrt(C / MU)
    g *= math.sqrt(MU / C)
    root = math.sqrt(f / g + f * f)
    return root - f, root + f


def potential(G, B, xmax, n=600):
    pts = []
    # Dense at the bottom, where the wells are narrow, and near the top,
    # where the outer wall moves fast with v.
    xs = sorted({xmax * (i / n) ** 2 for i in range(1, n + 1)} |
                {xmax * (1 - (1 - i / n) ** 2) for i in range(1, n + 1)})
    for x in xs:
        rmin, rmax = rkr(G, B, x)
        pts.append((x, rmin, rmax, G(x)))
    re = 0.5 * (pts[0][1] + pts[0][2])
    inner = sorted([(p[1], p[3]) for p in pts] + [(re, 0.0)])
    outer = sorted([(p[2], p[3]) for p in pts] + [(re, 0.0)])

    def V(r):
        br = inner if r <= re else outer
        if r <= br[0][0]:
            (r0, v0), (r1, v1) = br[0], br[1]
        elif r >= br[-1][0]:
            (r0, v0), (r1, v1) = br[-2], br[-1]
        else:
            lo, hi = 0, len(br) - 1
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if br[mid][0] <= r:
                    lo = mid
                else:
                    hi = mid
            (r0, v0), (r1, v1) = br[lo], br[hi]
        return v0 + (v1 - v0) * (r - r0) / (r1 - r0)

    return V


def numerov(Vs, E, h, forward=True, steps=None):
    n = len(Vs)
    k = [MU / C * (E - v) * h * h / 12 for v in Vs]
    psi = [0.0] * n
    idx = range(n) if forward else range(n - 1, -1, -1)
    idx = list(idx)
    psi[idx[0]] = 0.0
    psi[idx[1]] = 1e-30
    nodes = 0
    for a in range(2, n if steps is None else min(n, steps)):
        i, j, l = idx[a], idx[a - 1], idx[a - 2]
        psi[i] = (2 * (1 - 5 * k[j]) * psi[j] - (1 + k[l]) * psi[l]) / (1 + k[i])
        if abs(psi[i]) > 1e30:
            for b in range(a + 1):
                psi[idx[b]] *= 1e-30
        if psi[i] * psi[j] < 0:
            nodes += 1
    return psi, nodes


def wavefunctions(Vs, G, vmax, h):
    out = []
    for v in range(vmax + 1):
        lo = G(v + 0.5) - 0.5 * (G(v + 0.5) - (G(v - 0.5) if v > 0 else 0))
        hi = G(v + 0.5) + 0.5 * (G(v + 1.5) - G(v + 0.5))
        for _ in range(60):
            mid = 0.5 * (lo + hi)
            _, nodes = numerov(Vs, mid, h)
            if nodes > v:
                hi = mid
            else:
                lo = mid
        E = 0.5 * (lo + hi)
        # Join at the outer turning point; each solution is taken only
        # where it decays.
        m = max(i for i, x in enumerate(Vs) if x < E and i < len(Vs) - 2)
        m = min(m, len(Vs) - 3)
        a, _ = numerov(Vs, E, h, True, m + 1)
        b, _ = numerov(Vs, E, h, False, len(Vs) - m + 1)
        scale = a[m] / b[m] if b[m] != 0 else 1.0
        psi = [a[i] if i <= m else b[i] * scale for i in range(len(Vs))]
        norm = math.sqrt(sum(p * p for p in psi) * h)
        out.append([p / norm for p in psi])
        print("state v=%d E=%.3f G=%.3f" % (v, E, G(v + 0.5)), file=sys.stderr)
    return out


def main():
    gx, bx = coeffs("GVPP"), coeffs("BVPP")
    gb, bb = coeffs("GVP"), coeffs("BVP")
    GX_ = lambda x: poly(gx, x) - gx[0]
    BX_ = lambda x: poly(bx, x)
    GB_ = lambda x: poly(gb, x) - gb[0]
    BB_ = lambda x: poly(bb, x)
    VX = potential(GX_, BX_, 40.0)
    VB = potential(GB_, BB_, 72.9)
    h = 0.0015
    r0, r1 = 2.1, 9.5
    n = int((r1 - r0) / h) + 1
    rs = [r0 + i * h for i in range(n)]
    # The minimum of B lies 15661.9483 - (-107.10818) above that of X; only
    # the shapes matter for the overlaps.
    wx = wavefunctions([VX(r) for r in rs], GX_, 20, h)
    wb = wavefunctions([VB(r) for r in rs], GB_, 70, h)
    print("// v' = 0..70 (rows) by v'' = 0..20, from samples/i2_franck_condon.py")
    for vb in range(71):
        row = []
        for vx in range(21):
            s = abs(sum(p * q for p, q in zip(wb[vb], wx[vx])) * h)
            row.append("%.5gf" % s)
        print("{" + ", ".join(row) + "},")


if __name__ == "__main__":
    main()
