#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_rsw into fuzz/corpus/fuzz_rsw/.

Small RSW files of the kinds the reader takes (24-bit colour in one tile and in several, with a
narrower last tile column and row, an 8-bit palette file, tiles stored in another order than the
table's with a padded last column, georeferenced) and one it refuses, packed as FuzzRsw.cpp
splits its input: a flags byte, two bytes of the shape of a new file, the ".gcp" text as a
length-prefixed chunk, then the RSW file. Standard library only; run it again after changing the
input layout.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_rsw")


def rsw(width, height, bits=24, tile_w=64, tile_h=64, last_w=None, backwards=False, geo=None):
    """Header at 0, palette at 320, tile table at 1344, then the tiles.

    The tiles of the last column are last_w cells wide (default: the columns left; wider ones
    are padded); geo is (cell size, lower y, left x)."""
    across = (width + tile_w - 1) // tile_w
    down = (height + tile_h - 1) // tile_h
    if last_w is None:
        last_w = width - (across - 1) * tile_w
    cell_bytes = bits // 8
    tiles = []
    for tr in range(down):
        th = height - tr * tile_h if tr == down - 1 else tile_h
        for tc in range(across):
            tw = last_w if tc == across - 1 else tile_w
            tile = bytearray()
            for y in range(th):
                for x in range(tw):
                    col, row = tc * tile_w + x, tr * tile_h + y
                    for k in range(cell_bytes):
                        tile.append((col * 7 + row * 13 + k * 101) % 256 if col < width else 0xEE)
            tiles.append(bytes(tile))
    table_size = 8 * across * down
    out = bytearray(1344 + table_size)
    out[0:3] = b"RSW"
    out[5] = 2
    fields = {52: bits, 56: height, 60: width, 64: across, 68: down, 72: tile_w, 76: tile_h,
              80: height - (down - 1) * tile_h, 84: last_w, 96: 320, 100: 1024, 104: 1344,
              108: table_size}
    for at, value in fields.items():
        struct.pack_into("<I", out, at, value)
    struct.pack_into("<d", out, 136, 1000.0)
    if geo:
        struct.pack_into("<dddd", out, 144, 1000.0 / geo[0], geo[0], geo[1], geo[2])
        struct.pack_into("<I", out, 244, 1)
    for i in range(1024):
        out[320 + i] = (i * 3 + 1) % 256
    order = range(len(tiles) - 1, -1, -1) if backwards else range(len(tiles))
    for i in order:
        struct.pack_into("<II", out, 1344 + 8 * i, len(out), len(tiles[i]))
        out += tiles[i]
    struct.pack_into("<I", out, 8, len(out))
    struct.pack_into("<I", out, 220, len(out))
    return bytes(out)


def chunk(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


def seed(flags, rsw_bytes, new_shape=(0, 0), gcp=""):
    return bytes([flags, new_shape[0], new_shape[1]]) + chunk(gcp) + rsw_bytes


def with_field(data, at, value):
    out = bytearray(data)
    struct.pack_into("<I", out, at, value)
    return bytes(out)


SEEDS = {
    "colour_one_tile": seed(0, rsw(10, 5)),
    "colour_four_tiles_geo": seed(0, rsw(70, 20, tile_h=16, geo=(0.3, 4199994.0, 500000.15))),
    "palette_two_tile_columns_gcp": seed(
        1, rsw(70, 3, bits=8), gcp="1 0 0 100 200\n2 2 2 102 198\n"),
    "colour_tiles_backwards_padded": seed(
        0, rsw(40, 20, tile_w=16, tile_h=8, last_w=16, backwards=True)),
    "create_and_read_back": seed(2, rsw(3, 2), new_shape=(69, 65)),
    "sixteen_bits_refused": seed(0, with_field(rsw(4, 4), 52, 16)),
}


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
