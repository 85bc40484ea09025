#!/usr/bin/env python3
"""Synthetic image pairs for blendra-cli --assess, written as 16-bit ERS images.

    make_assess_pair.py KIND FOLDER [SIZE]

KIND is one of
  landsat  a Landsat-like pair: a natural-colour image (red, green, blue) of 30 m cells and a
           panchromatic band of 15 m cells whose response covers green and red only
           (0.45 green + 0.55 red), 12-bit values in 16-bit cells; SIZE pan cells a side
           (default 512);
  ms4      a four-band multispectral-like pair: blue, green, red, near-infrared of 2.8 m cells and
           a panchromatic band of 0.7 m cells covering red and near-infrared (0.5 red + 0.5 NIR),
           11-bit values; SIZE pan cells a side (default 512).
Writes FOLDER/pan.ers and FOLDER/colour.ers (each with its data file beside it). A ground truth
at the pan's cells is made first (fields of a few kinds of land cover with a texture of their
own, roads, a river); the colour image is the mean of each block of it, the pan the weighted sum
of its bands with a little noise. The colour image's first cell centre lies half a block in from
the pan's, as satellites deliver their pairs.
"""
import os
import sys

import numpy as np

# Reflectance-like levels of the land covers per band: blue, green, red, near-infrared.
COVERS = np.array([
    [0.05, 0.09, 0.06, 0.45],  # vegetation
    [0.10, 0.14, 0.20, 0.28],  # bare soil
    [0.06, 0.08, 0.05, 0.02],  # water
    [0.18, 0.19, 0.21, 0.25],  # built-up
    [0.07, 0.12, 0.10, 0.35],  # grass
])


def truth(size, rng):
    """Four bands of size x size cells."""
    cells = 16
    kinds = rng.integers(0, len(COVERS), (size // cells + 1, size // cells + 1))
    # Fields of irregular size: the cover of a cell from a jittered grid of field centres.
    y, x = np.mgrid[0:size, 0:size].astype(float)
    jx = x + 6 * np.sin(y / 23.0) + 4 * np.sin(x / 11.0)
    jy = y + 6 * np.cos(x / 19.0) + 4 * np.cos(y / 13.0)
    cover = kinds[np.clip((jy / cells).astype(int), 0, kinds.shape[0] - 1),
                  np.clip((jx / cells).astype(int), 0, kinds.shape[1] - 1)]
    # A river and two roads.
    river = np.abs(y - size * 0.6 - 20 * np.sin(x / 37.0)) < 3
    cover[river] = 2
    road = (np.abs(x - size * 0.3) < 1.5) | (np.abs(x + y - size * 1.1) < 1.5)
    cover[road] = 3
    bands = COVERS[cover].transpose(2, 0, 1).copy()
    texture = rng.normal(0, 1, (size, size))
    texture = (texture + np.roll(texture, 1, 0) + np.roll(texture, 1, 1)) / 3
    bands *= 1 + 0.12 * texture[None]
    bands *= 1 + 0.05 * np.sin(x / 41.0 + y / 53.0)[None]
    return bands


def block_mean(band, ratio):
    rows, cols = band.shape
    return band[: rows // ratio * ratio, : cols // ratio * ratio].reshape(
        rows // ratio, ratio, cols // ratio, ratio).mean(axis=(1, 3))


def write_ers(name, bands, cell, x, y):
    """bands: a list of 2-D arrays of unsigned 16-bit values; (x, y) the centre of cell (0, 0)."""
    rows, cols = bands[0].shape
    data = np.stack([b.astype("<u2") for b in bands], axis=1)  # line after line, bands within
    data.tofile(name[:-4])
    band_ids = "".join('    BandId Begin\n      Value="Band %d"\n    BandId End\n' % (i + 1)
                       for i in range(len(bands)))
    with open(name, "w") as header:
        header.write(
            "DatasetHeader Begin\n"
            '  Version = "6.0"\n'
            "  DataSetType = ERStorage\n"
            "  DataType = Raster\n"
            "  ByteOrder = LSBFirst\n"
            "  CoordinateSpace Begin\n"
            '    Datum = "EPSG:32633"\n'
            '    Projection = "NUTM33"\n'
            "    CoordinateType = EN\n"
            '    Units = "METERS"\n'
            "    Rotation = 0:0:0.0\n"
            "  CoordinateSpace End\n"
            "  RasterInfo Begin\n"
            "    CellType = Unsigned16BitInteger\n"
            "    CellInfo Begin\n"
            "      Xdimension = %r\n"
            "      Ydimension = %r\n"
            "    CellInfo End\n"
            "    NrOfLines = %d\n"
            "    NrOfCellsPerLine = %d\n"
            "    RegistrationCoord Begin\n"
            "      Eastings = %r\n"
            "      Northings = %r\n"
            "    RegistrationCoord End\n"
            "    RegistrationCellX = 0.5\n"
            "    RegistrationCellY = 0.5\n"
            "    NrOfBands = %d\n"
            "%s"
            "  RasterInfo End\n"
            "DatasetHeader End\n" % (cell, cell, rows, cols, x, y, len(bands), band_ids))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("landsat", "ms4"):
        sys.exit(__doc__)
    kind, folder = sys.argv[1], sys.argv[2]
    size = int(sys.argv[3]) if len(sys.argv) == 4 else 512
    rng = np.random.default_rng(26)
    if kind == "landsat":
        ratio, cell, scale, x, y = 2, 15.0, 4095 / 0.5, 400007.5, 4600012.5
        ground = truth(size, rng)
        colour = [ground[2], ground[1], ground[0]]  # red, green, blue
        pan = 0.45 * ground[1] + 0.55 * ground[2]
    else:
        ratio, cell, scale, x, y = 4, 0.7, 2047 / 0.6, 512000.35, 5100000.85
        ground = truth(size, rng)
        colour = list(ground)  # blue, green, red, near-infrared
        pan = 0.5 * ground[2] + 0.5 * ground[3]
    pan = pan + rng.normal(0, 0.002, pan.shape)
    os.makedirs(folder, exist_ok=True)
    write_ers(os.path.join(folder, "pan.ers"), [np.rint(pan * scale).clip(0, 65535)], cell, x, y)
    shift = (ratio - 1) / 2 * cell
    write_ers(os.path.join(folder, "colour.ers"),
              [np.rint(block_mean(b, ratio) * scale).clip(0, 65535) for b in colour],
              cell * ratio, x + shift, y - shift)


if __name__ == "__main__":
    main()
