#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_elevation into fuzz/corpus/fuzz_elevation/.

Each seed is a kind byte (0 DTM, 1 NOG, 2 VEG, 3 HGT), an options byte, then by kind: the DTM
file; the NOG header block as a chunk and the cells; the VEG header text and index as chunks and
a tile pattern; the HGT tile name as a chunk and its cells. Chunks carry a two-byte
little-endian length. Standard library only.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_elevation")


def chunk(data: bytes) -> bytes:
    return struct.pack("<H", len(data)) + data


def dtm(cols, rows, offset=0, cells=None, signature=(-1, -1, 0, 0, -1, -1)):
    head = struct.pack("<6f", *signature)
    head += struct.pack("<ffiiffi", 500000.5, 4200000.5, cols, rows, 0.3, 0.3, offset)
    if cells is None:
        cells = cols * rows + offset
    return head + b"".join(struct.pack("<f", i * 1.5 - 7.25) for i in range(cells))


def nog_block(cell="0.25", north="4200000.75", east="500000.125", lines="3", cols="4"):
    block = bytearray((i * 37 + 11) & 0xFF | 1 for i in range(1700))
    for at, text in ((187, cell), (289, north), (340, east), (612, lines), (629, cols)):
        raw = text.encode("ascii")
        block[at:at + len(raw)] = raw
        block[at + len(raw)] = 0
    return bytes(block)


def veg_index(offsets):
    return struct.pack("<I", 0) + b"".join(struct.pack("<II", o, 0) for o in offsets)


def seeds():
    yield "dtm-4x3", bytes([0, 0x2D]) + dtm(4, 3)
    yield "dtm-offset", bytes([0, 0x00]) + dtm(5, 2, offset=10)
    yield "dtm-short", bytes([0, 0x44]) + dtm(6, 6, cells=20)
    yield "dtm-nosig", bytes([0, 0x00]) + dtm(2, 2, signature=(1, -1, 0, 0, -1, -1))
    cells = b"".join(struct.pack("<h", i * 1000 - 4000) for i in range(12))
    yield "nog-4x3", bytes([1, 0x25]) + chunk(nog_block()) + cells
    yield "nog-short", bytes([1, 0x00]) + chunk(nog_block()[:900]) + cells
    yield "nog-nocount", bytes([1, 0x00]) + chunk(nog_block(lines="x")) + cells
    pattern = b"".join(struct.pack("<hf", -9999, i * 0.5) for i in range(64))
    text = b"100.5\r\n200.25\r\n0,5\r\n0\r\n1\r\n"
    yield "veg-1x2", bytes([2, 0x41]) + chunk(text) + chunk(veg_index([20, 0])) + pattern
    yield "veg-2x2", bytes([2, 0x02 | 0x60]) + chunk(b"0\n0\n1.5\n1\n1\n") + chunk(
        veg_index([36, 36 + 375000, 36 + 10 * 375000, 0])) + pattern
    yield "veg-negative", bytes([2, 0x00]) + chunk(b"0\n0\n1\n-1\n0\n") + chunk(veg_index([])) + pattern
    yield "veg-short", bytes([2, 0x00]) + chunk(b"0\n0\n1\n3\n3\n") + chunk(veg_index([0, 0])) + pattern
    heights = b"".join(struct.pack(">h", (i * 37) % 9000 - 500) for i in range(601))
    yield "hgt-1201", bytes([3, 0x01]) + chunk(b"N45E006") + heights
    yield "hgt-south-west", bytes([3, 0x01]) + chunk(b"S12W077") + heights
    yield "hgt-odd-size", bytes([3, 0x00]) + chunk(b"s12w077") + heights
    # A first height of -40 is FF D8, JPEG's signature: the tile's name and size decide.
    jpeg_start = struct.pack(">h", -40) + heights[2:]
    yield "hgt-starts-like-jpeg", bytes([3, 0x01]) + chunk(b"N45E006") + jpeg_start


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
