#!/usr/bin/env python3
"""An independent computation of blendra's fusion methods, to check a run's output against.

    fusion_reference.py METHOD HIRES.bmp COLOUR.bmp OUTPUT.bmp NULL RESAMPLE [WEIGHTS]

METHOD is hsvm, brovey, ihs or gsa; RESAMPLE 0 (nearest) or 1 (bilinear); WEIGHTS w1,w2,w3 for
brovey. The images are 8-bit grey and 24-bit colour BMP files with world files, or 8-bit ENVI images
(a raw file and its .hdr, as gdal_translate -of ENVI writes them) of any number of bands; the
output grid is read from the output's georeferencing. Each output cell is sampled here on its own (the hi-res cell
under its centre, the colour image at its centre by the nearest cell or bilinearly from the four
cells around it), the method computed with numpy in double precision and the result rounded to
bytes. Cells whose colour sampling is ambiguous (bilinear within 0.001 of a cell position, or a
null value among some of the neighbours for hsvm, whose null handling is HSV's) are left out.

Prints one line: the cells compared, those expected to be null, the largest difference in grey
levels and the number of cells that differ by more than one. Exit status 0 when no cell differs
by more than one grey level and every expected null is null, 1 otherwise, 2 for bad arguments.
"""
import struct
import sys

import numpy as np


def read_bmp(name):
    data = open(name, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header = struct.unpack_from("<I", data, 14)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    rows = abs(height)
    stride = (width * bits // 8 + 3) // 4 * 4
    pixels = np.frombuffer(data, np.uint8, stride * rows, offset).reshape(rows, stride)
    if height > 0:
        pixels = pixels[::-1]
    if bits == 8:
        colours = struct.unpack_from("<I", data, 46)[0] or 256
        table = np.frombuffer(data, np.uint8, 4 * colours, 14 + header).reshape(colours, 4)
        return table[pixels[:, :width], 2].astype(np.float64)[None]  # the red of each entry
    if bits == 24:
        bgr = pixels[:, : 3 * width].reshape(rows, width, 3).astype(np.float64)
        return np.stack([bgr[:, :, 2], bgr[:, :, 1], bgr[:, :, 0]])
    raise SystemExit("unsupported BMP: %d bits" % bits)


def read_world(name):
    values = [float(line) for line in open(name + "w").read().split()]
    return values[0], values[4], values[5]  # cell size, centre of the top-left cell


def read_envi(name):
    """An 8-bit ENVI image (NAME with NAME.hdr, or NAME.raw with NAME.hdr): the bands, the cell
    size and the centre of the top-left cell (the header's map info gives its corner)."""
    base = name[:-4] if name.endswith(".raw") else name
    fields = {}
    for line in open(base + ".hdr").read().splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            fields[key.strip().lower()] = value.strip()
    cols, rows, bands = int(fields["samples"]), int(fields["lines"]), int(fields["bands"])
    info = [v.strip() for v in fields["map info"].strip("{}").split(",")]
    col0, row0, x, y, size = float(info[1]), float(info[2]), float(info[3]), float(info[4]), float(info[5])
    data = np.fromfile(name, np.uint8, cols * rows * bands, offset=int(fields.get("header offset", 0)))
    layout = fields.get("interleave", "bsq").lower()
    if layout == "bil":
        data = data.reshape(rows, bands, cols).transpose(1, 0, 2)
    elif layout == "bip":
        data = data.reshape(rows, cols, bands).transpose(2, 0, 1)
    else:
        data = data.reshape(bands, rows, cols)
    # Map info places image position (col0, row0), 1-based, at (x, y): a cell's centre is half a
    # cell beyond its corner.
    centre_x = x + (1.5 - col0) * size
    centre_y = y - (1.5 - row0) * size
    return data.astype(np.float64), size, centre_x, centre_y


def read_image(name):
    if name.lower().endswith(".bmp"):
        size, x, y = read_world(name)
        return read_bmp(name), size, x, y
    return read_envi(name)


def main(argv):
    if len(argv) not in (7, 8):
        print(__doc__)
        return 2
    method, hi_name, colour_name, out_name = argv[1:5]
    null = float(argv[5])
    bilinear = argv[6] == "1"
    hi, hi_size, hi_x, hi_y = read_image(hi_name)
    hi = hi[0]
    colour, c_size, c_x, c_y = read_image(colour_name)
    out, o_size, o_x, o_y = read_image(out_name)
    bands = colour.shape[0]
    weights = np.full(bands, 1.0 / bands)
    if len(argv) == 8:
        weights = np.array([float(w) for w in argv[7].split(",")])

    rows, cols = out.shape[1:]
    X = o_x + np.arange(cols) * o_size
    Y = o_y - np.arange(rows) * o_size

    # The hi-res cell under each output cell.
    hc = np.rint((X - hi_x) / hi_size).astype(int)
    hr = np.rint((hi_y - Y) / hi_size).astype(int)
    hc_in = (hc >= 0) & (hc < hi.shape[1])
    hr_in = (hr >= 0) & (hr < hi.shape[0])
    P = np.full((rows, cols), null)
    inside = hr_in[:, None] & hc_in[None, :]
    P[inside] = hi[np.clip(hr, 0, hi.shape[0] - 1)[:, None], np.clip(hc, 0, hi.shape[1] - 1)[None, :]][inside]

    # The colour at each output cell: MS[band], with a mask of cells whose sampling is clear
    # (`clear`), cells without any colour (`missing`) and cells with a null among the cells used.
    fx = (X - c_x) / c_size
    fy = (c_y - Y) / c_size
    crows, ccols = colour.shape[1:]
    MS = np.zeros((bands, rows, cols))
    clear = np.ones((rows, cols), bool)
    missing = np.zeros((rows, cols), bool)
    some_null = np.zeros((rows, cols), bool)
    if bilinear:
        x0 = np.floor(fx).astype(int)
        y0 = np.floor(fy).astype(int)
        ax = fx - x0
        ay = fy - y0
        xq = (fx >= 0) & (x0 + 1 < ccols)
        yq = (fy >= 0) & (y0 + 1 < crows)
        near_x = (np.abs(ax) < 0.001) | (np.abs(ax - 1) < 0.001)
        near_y = (np.abs(ay) < 0.001) | (np.abs(ay - 1) < 0.001)
        clear &= ~(near_x[None, :] | near_y[:, None])
        quad = yq[:, None] & xq[None, :]
        missing |= ~quad
        x0c = np.clip(x0, 0, ccols - 2)[None, :]
        y0c = np.clip(y0, 0, crows - 2)[:, None]
        AX = ax[None, :]
        AY = ay[:, None]
        for b in range(bands):
            v00 = colour[b][y0c, x0c]
            v01 = colour[b][y0c, x0c + 1]
            v10 = colour[b][y0c + 1, x0c]
            v11 = colour[b][y0c + 1, x0c + 1]
            some_null |= (v00 == null) | (v01 == null) | (v10 == null) | (v11 == null)
            MS[b] = (1 - AX) * (1 - AY) * v00 + AX * (1 - AY) * v01 + (1 - AX) * AY * v10 + AX * AY * v11
    else:
        xn = np.rint(fx).astype(int)
        yn = np.rint(fy).astype(int)
        clear &= (np.abs(fx - np.floor(fx) - 0.5) > 0.001)[None, :]
        clear &= (np.abs(fy - np.floor(fy) - 0.5) > 0.001)[:, None]
        xin = (fx >= 0) & (xn < ccols)
        yin = (fy >= 0) & (yn < crows)
        missing |= ~(yin[:, None] & xin[None, :])
        xc = np.clip(xn, 0, ccols - 1)[None, :]
        yc = np.clip(yn, 0, crows - 1)[:, None]
        for b in range(bands):
            MS[b] = colour[b][yc, xc]
            some_null |= MS[b] == null
    MS[:, missing] = null
    some_null &= ~missing

    hi_null = P == null
    valid = ~hi_null & ~missing & ~some_null  # cells with data in every band
    # The statistics of hsvm and gsa: every line of a grid of up to 1024 lines, else every n-th
    # (n the smallest that keeps to 1024 lines) from the middle of the first n.
    step = (rows - 1) // 1024 + 1
    sampled = np.zeros(rows, bool)
    sampled[step // 2::step] = True
    stats = valid & sampled[:, None]

    if method == "brovey":
        pseudo = np.tensordot(weights, MS, 1)
        with np.errstate(divide="ignore", invalid="ignore"):
            factor = np.where(pseudo != 0, P / pseudo, 0.0)
        want = MS * factor
    elif method == "ihs":
        want = MS + (P - MS.mean(axis=0))
    elif method == "hsvm":
        V = MS.max(axis=0)
        gain = V[stats].std() / P[stats].std()
        grey = np.where(hi_null, P, gain * (P - P[stats].mean()) + V[stats].mean())
        with np.errstate(divide="ignore", invalid="ignore"):
            want = np.where(V > 0, MS * grey / V, grey)  # black is grey without saturation
    elif method == "gsa":
        A = np.column_stack([np.ones(stats.sum())] + [MS[b][stats] for b in range(bands)])
        beta = np.linalg.lstsq(A, P[stats], rcond=None)[0]
        I = beta[0] + np.tensordot(beta[1:], MS, 1)
        Iv = I[stats]
        Pm = (P - P[stats].mean()) * (Iv.std() / P[stats].std()) + Iv.mean()
        gains = [np.mean((MS[b][stats] - MS[b][stats].mean()) * (Iv - Iv.mean())) / Iv.var() for b in range(bands)]
        want = MS + np.array(gains)[:, None, None] * (Pm - I)[None]
    else:
        print("unknown method " + method)
        return 2
    want = np.rint(np.clip(want, 0, 255))

    if method == "hsvm":
        # HSV's null handling: compare where the colour is whole or missing altogether.
        compare = clear & ~some_null
        expect_null = np.zeros_like(compare)
    else:
        compare = clear & valid
        expect_null = clear & ~valid
    diff = np.abs(out - want).max(axis=0)
    for r, c in list(zip(*np.nonzero(compare & (diff > 1))))[:5]:
        print("cell (%d, %d): hi-res %g, colour %s: %s instead of %s"
              % (c, r, P[r, c], MS[:, r, c], out[:, r, c], want[:, r, c]))
    worst = float(diff[compare].max()) if compare.any() else 0.0
    over = int((diff[compare] > 1).sum())
    bad_null = int((np.abs(out - null).max(axis=0)[expect_null] > 0).sum())
    print("compared %d cells, %d null, largest difference %g, %d cells beyond one grey level, "
          "%d nulls missing" % (compare.sum(), expect_null.sum(), worst, over, bad_null))
    return 0 if over == 0 and bad_null == 0 and compare.sum() > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
