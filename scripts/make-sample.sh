#!/usr/bin/env bash
# Makes the bundled sample pair from the colour photograph aero1.jpg:
#   samples/aero1_pan.bmp     one band, 8-bit grey, the luminance at full size (cell size 1)
#   samples/aero1_colour.bmp  three bands, 24-bit, each 4 x 4 block averaged (cell size 4)
# both with ".bmpw" world files over the same ground: a world file gives the centre of the
# top-left cell, and the centre of the first 4 x 4 block lies 1.5 cells in from the centre of the
# first full-size cell, as with a satellite's multispectral image and its panchromatic band.
# Needs gdal_translate (gdal-bin, to decode
# the JPEG) and python3 (standard library only).
# Usage: scripts/make-sample.sh [path/to/aero1.jpg]   (default: samples/aero1.jpg)
set -euo pipefail
cd "$(dirname "$0")/.."

source_image=${1:-samples/aero1.jpg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gdal_translate -q -of PNM "$source_image" "$work/aero1.ppm"

python3 - "$work/aero1.ppm" samples <<'PY'
import struct
import sys

ORIGIN_X, ORIGIN_Y = 500000.0, 4200000.0  # centre of the first cell (a projected origin, metres)
BLOCK = 4


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maximum
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("expected an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * width * height]
    return width, height, pixels


def write_bmp(path, width, height, bands, value):
    """value(col, row, band) gives the byte; rows are stored bottom row first."""
    stride = (width * 8 * bands + 31) // 32 * 4
    table = b"".join(bytes((i, i, i, 0)) for i in range(256)) if bands == 1 else b""
    offset = 14 + 40 + len(table)
    size = offset + stride * height
    out = bytearray(b"BM" + struct.pack("<IHHI", size, 0, 0, offset))
    out += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8 * bands, 0, 0, 0, 0, 0, 0)
    out += table
    for row in range(height - 1, -1, -1):
        line = bytearray()
        for col in range(width):
            for band in reversed(range(bands)):  # blue, green, red
                line.append(value(col, row, band))
        line += bytes(stride - len(line))
        out += line
    open(path, "wb").write(out)


def write_world_file(path, cell_size):
    # The centre of the first cell of cell_size: (cell_size - 1) / 2 full-size cells in.
    inset = (cell_size - 1.0) / 2
    numbers = (cell_size, 0.0, 0.0, -cell_size, ORIGIN_X + inset, ORIGIN_Y - inset)
    with open(path, "w", newline="") as f:
        f.writelines("%18.14f\r\n" % n for n in numbers)


width, height, rgb = read_ppm(sys.argv[1])
folder = sys.argv[2]


def channel(col, row, band):
    return rgb[3 * (row * width + col) + band]


# round() rounds halves to even.
pan = [round(0.299 * channel(c, r, 0) + 0.587 * channel(c, r, 1) + 0.114 * channel(c, r, 2))
       for r in range(height) for c in range(width)]
write_bmp(folder + "/aero1_pan.bmp", width, height, 1, lambda c, r, b: pan[r * width + c])
write_world_file(folder + "/aero1_pan.bmpw", 1.0)

cw, ch = width // BLOCK, height // BLOCK


def block_mean(col, row, band):
    total = sum(channel(BLOCK * col + dc, BLOCK * row + dr, band)
                for dr in range(BLOCK) for dc in range(BLOCK))
    return round(total / (BLOCK * BLOCK))


colour = {(c, r, b): block_mean(c, r, b) for r in range(ch) for c in range(cw) for b in range(3)}
write_bmp(folder + "/aero1_colour.bmp", cw, ch, 3, lambda c, r, b: colour[(c, r, b)])
write_world_file(folder + "/aero1_colour.bmpw", float(BLOCK))
print("made %s/aero1_pan.bmp (%d x %d) and %s/aero1_colour.bmp (%d x %d)"
      % (folder, width, height, folder, cw, ch))
PY
