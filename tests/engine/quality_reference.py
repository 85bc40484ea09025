#!/usr/bin/env python3
"""An independent computation of blendra's quality figures, to check QualityFigures against.

    quality_reference.py CASE.txt

CASE.txt holds whitespace-separated numbers: first COLS ROWS BANDS HI_OVER_LOW LOW_COLS LOW_ROWS,
then the result F (BANDS x ROWS x COLS), the reference R (the same), the mask of the full grid
(ROWS x COLS, 0 or 1), the colour image M (BANDS x LOW_ROWS x LOW_COLS), the hi-res band P (ROWS x
COLS), the hi-res band degraded to the colour grid P_low (LOW_ROWS x LOW_COLS) and the mask of
the colour grid (LOW_ROWS x LOW_COLS).

Prints one line: ERGAS, SAM (degrees), Q, Q2n, D_lambda, D_s and the detail correlation, each
as repr() of a float ("nan" where a figure is undefined). The definitions:
  ERGAS = 100 h/l sqrt(mean_k (RMSE_k / mean(R_k))^2) over the cells of the mask;
  SAM = the mean angle between the vectors of bands (2 atan2(|u - v|, |u + v|) of the unit
      vectors), cells where either is zero left out;
  Q = Wang and Bovik's index on blocks of 32 x 32 cells, step 32 (an axis shorter than 32 is one
      block), the mean over blocks and bands; constant blocks: 2 mu_a mu_b / (mu_a^2 + mu_b^2),
      blocks of zero means (or of zeros): 1, as Wang and Bovik's img_qi has it;
  Q2n = the same with each cell's bands as one hypercomplex number (quaternions for four bands,
      zero bands added up to a power of two), |cov(z, y)| the modulus of the mean of
      (z - mu_z) conj(y - mu_y); only for four bands or more;
  D_lambda = mean over band pairs |Q(F_l, F_r) - Q(M_l, M_r)|;
  D_s = mean over bands |Q(F_l, P) - Q(M_l, P_low)|;
  detail = mean over bands of the correlation coefficient of the high-pass (the cell less the
      mean of its 3 x 3 neighbourhood, where all nine cells are in the mask), 0 for a band without
      variance.
"""
import sys

import numpy as np

BLOCK = 32


def blocks(rows, cols):
    """The slices of the blocks of a grid."""
    def axis(n):
        if n < BLOCK:
            return [slice(0, n)] if n > 0 else []
        return [slice(i * BLOCK, (i + 1) * BLOCK) for i in range(n // BLOCK)]
    return [(r, c) for r in axis(rows) for c in axis(cols)]


def q_of(a, b):
    """Wang and Bovik's index of two vectors of cells."""
    ma, mb = a.mean(), b.mean()
    va, vb = ((a - ma) ** 2).mean(), ((b - mb) ** 2).mean()
    cov = ((a - ma) * (b - mb)).mean()
    var, mean2 = va + vb, ma * ma + mb * mb
    if var == 0 and mean2 != 0:
        return 2 * ma * mb / mean2
    if var == 0 or mean2 == 0:
        return 1.0
    return 4 * cov * ma * mb / (var * mean2)


def q_index(a, b, mask):
    values = []
    for r, c in blocks(*a.shape):
        m = mask[r, c]
        if m.any():
            values.append(q_of(a[r, c][m], b[r, c][m]))
    return float(np.mean(values)) if values else float("nan")


def conj(x):
    """Hypercomplex conjugates of the columns of x (components along axis 0)."""
    y = -x.copy()
    y[0] = x[0]
    return y


def hamilton(p, q):
    """The quaternion product, components 1, i, j, k, written out."""
    a1, b1, c1, d1 = p
    a2, b2, c2, d2 = q
    return np.array([
        a1 * a2 - b1 * b2 - c1 * c2 - d1 * d2,
        a1 * b2 + b1 * a2 + c1 * d2 - d1 * c2,
        a1 * c2 - b1 * d2 + c1 * a2 + d1 * b2,
        a1 * d2 + b1 * c2 - c1 * b2 + d1 * a2,
    ])


def cayley_dickson(x, y):
    """The product of 2^n-ons: (a, b)(c, d) = (ac - conj(d) b, da + b conj(c)); the quaternions'
    own product for four components."""
    n = x.shape[0]
    if n == 4:
        return hamilton(x, y)
    if n == 1:
        return x * y
    h = n // 2
    a, b, c, d = x[:h], x[h:], y[:h], y[h:]
    return np.concatenate([cayley_dickson(a, c) - cayley_dickson(conj(d), b),
                           cayley_dickson(d, a) + cayley_dickson(b, conj(c))])


def q2n_of(z, y):
    """Q2n of two sets of hypercomplex numbers (components x cells)."""
    mz, my = z.mean(axis=1, keepdims=True), y.mean(axis=1, keepdims=True)
    dz, dy = z - mz, y - my
    vz, vy = (dz ** 2).sum(axis=0).mean(), (dy ** 2).sum(axis=0).mean()
    cov = np.linalg.norm(cayley_dickson(dz, conj(dy)).mean(axis=1))
    nz, ny = np.linalg.norm(mz), np.linalg.norm(my)
    if nz == 0 and ny == 0:
        return 1.0
    mean_term = 2 * nz * ny / (nz * nz + ny * ny)
    if vz + vy == 0:
        return mean_term
    return 2 * cov / (vz + vy) * mean_term


def q2n(f, r, mask):
    bands = f.shape[0]
    if bands < 4:
        return float("nan")
    size = 1 << (bands - 1).bit_length()
    pad = np.zeros((size - bands,) + f.shape[1:])
    f, r = np.concatenate([f, pad]), np.concatenate([r, pad])
    values = []
    for rs, cs in blocks(*f.shape[1:]):
        m = mask[rs, cs]
        if m.any():
            values.append(q2n_of(f[:, rs, cs][:, m], r[:, rs, cs][:, m]))
    return float(np.mean(values)) if values else float("nan")


def ergas(f, r, mask, ratio):
    terms = []
    for fk, rk in zip(f, r):
        mean = rk[mask].mean()
        if mean == 0:
            return float("nan")
        terms.append(((fk[mask] - rk[mask]) ** 2).mean() / mean ** 2)
    return float(100 * ratio * np.sqrt(np.mean(terms)))


def sam(f, r, mask):
    nf, nr = np.sqrt((f * f).sum(axis=0)), np.sqrt((r * r).sum(axis=0))
    use = mask & (nf > 0) & (nr > 0)
    if not use.any():
        return float("nan")
    # Kahan's form of the angle between two vectors, exact for small angles.
    u, v = f[:, use] / nf[use], r[:, use] / nr[use]
    angles = 2 * np.arctan2(np.linalg.norm(u - v, axis=0), np.linalg.norm(u + v, axis=0))
    return float(np.degrees(angles).mean())


def high_pass(x, mask):
    rows, cols = x.shape
    total = np.zeros((rows - 2, cols - 2))
    inside = np.ones((rows - 2, cols - 2), bool)
    for dy in range(3):
        for dx in range(3):
            total += x[dy:dy + rows - 2, dx:dx + cols - 2]
            inside &= mask[dy:dy + rows - 2, dx:dx + cols - 2]
    return x[1:-1, 1:-1] - total / 9, inside


def detail(f, p, mask):
    if p.shape[0] < 3 or p.shape[1] < 3:
        return float("nan")
    hp, inside = high_pass(p, mask)
    if not inside.any():
        return float("nan")
    values = []
    for fk in f:
        hf, _ = high_pass(fk, mask)
        a, b = hf[inside], hp[inside]
        a, b = a - a.mean(), b - b.mean()
        denominator = np.sqrt((a * a).sum() * (b * b).sum())
        values.append((a * b).sum() / denominator if denominator > 0 else 0.0)
    return float(np.mean(values))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    numbers = np.array(open(sys.argv[1]).read().split(), dtype=np.float64)
    cols, rows, bands = (int(v) for v in numbers[:3])
    ratio = numbers[3]
    low_cols, low_rows = int(numbers[4]), int(numbers[5])
    at = 6

    def take(*shape):
        nonlocal at
        count = int(np.prod(shape))
        out = numbers[at:at + count].reshape(shape)
        at += count
        return out
    f = take(bands, rows, cols)
    r = take(bands, rows, cols)
    mask = take(rows, cols) != 0
    m = take(bands, low_rows, low_cols)
    p = take(rows, cols)
    p_low = take(low_rows, low_cols)
    low_mask = take(low_rows, low_cols) != 0

    q = float(np.mean([q_index(f[k], r[k], mask) for k in range(bands)]))
    pairs = [(a, b) for a in range(bands) for b in range(a + 1, bands)]
    d_lambda = float(np.mean([abs(q_index(f[a], f[b], mask) - q_index(m[a], m[b], low_mask))
                              for a, b in pairs])) if pairs else float("nan")
    d_s = float(np.mean([abs(q_index(f[k], p, mask) - q_index(m[k], p_low, low_mask))
                         for k in range(bands)]))
    figures = [ergas(f, r, mask, ratio), sam(f, r, mask), q, q2n(f, r, mask), d_lambda, d_s,
               detail(f, p, mask)]
    print(" ".join(repr(v) for v in figures))


if __name__ == "__main__":
    main()
