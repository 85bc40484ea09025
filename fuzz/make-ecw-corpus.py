#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_ecw into fuzz/corpus/fuzz_ecw/.

Each seed is a flags byte (bits 0 and 1: the view's bands, bits 2 and 3: its rectangle) and then
an ECW file of Blendra's lossless container, laid out here field by field with python's own zlib:
the ECW signature, the tag "BLNZ", the version 1 header of 96 bytes, the row table and the rows.
Standard library only; run it again after changing the layout and commit the result.
"""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_ecw")


def pixels(cols, rows, bands):
    return bytes((40 + 9 * x + 5 * y + 60 * b + (x * y % 5) * 3) % 256
                 for y in range(rows) for x in range(cols) for b in range(bands))


def ecw(cols, rows, bands, fmt=None, inc=(0.3, -0.3), origin=(500000.15, 4200000.45),
        units=3, datum=b"RAW", projection=b"RAW", level=6, data=None):
    if fmt is None:
        fmt = {1: 1, 3: 4}.get(bands, 3)
    data = pixels(cols, rows, bands) if data is None else data
    row_bytes = cols * bands
    streams = [zlib.compress(data[r * row_bytes:(r + 1) * row_bytes], level) for r in range(rows)]
    head = bytes([0x65, 0x02, 0x01, 0x02]) + b"BLNZ"
    head += struct.pack("<HHIIHHH", 1, 96, cols, rows, bands, fmt, units) + bytes(6)
    head += struct.pack("<4d", inc[0], inc[1], origin[0], origin[1])
    head += datum.ljust(16, b"\0") + projection.ljust(16, b"\0")
    table = b"".join(struct.pack("<I", len(s)) for s in streams)
    return head + table + b"".join(streams)


def main():
    grey = ecw(9, 7, 1)
    rgb = ecw(13, 6, 3, inc=(1 / 3600, -1 / 3600), origin=(12.5, 47.25), units=2,
              datum=b"WGS84", projection=b"GEODETIC")
    damaged = bytearray(ecw(6, 3, 3))
    damaged[-10] ^= 0x5A
    seeds = {
        "grey": (0, grey),
        "rgb_degrees_inner": (4, rgb),
        "rgb_one_band_view": (1, rgb),
        "five_wide_reversed": (2, ecw(5, 2, 3, level=9)),
        "two_bands_multi": (0, ecw(4, 3, 2)),
        "four_bands_stretched": (8, ecw(3, 3, 4)),
        "one_cell": (0, ecw(1, 1, 1, inc=(0.0, 0.0), origin=(0.0, 0.0))),
        "flat_zeros": (0, ecw(64, 4, 1, data=bytes(256), level=9)),
        "damaged_last_row": (0, bytes(damaged)),
        "other_ecw": (0, bytes([0x65, 0x02, 0x01, 0x02, 0x00, 0x10, 0x00, 0x00]) + bytes(56)),
    }
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, (flags, data) in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([flags]) + data)


if __name__ == "__main__":
    main()
