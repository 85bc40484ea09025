#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_tif into fuzz/corpus/fuzz_tif/.

Small TIFFs of the kinds the reader takes (8 and 16 bits, unsigned and signed, both byte orders,
chunky and planar, one and several strips, strips never written, white-is-zero, GeoTIFF tags)
and some it refuses (compressed, a strip past the end of the file or short of its rows, another
format's signature without that format's header), packed as FuzzTif.cpp splits its input: a flags byte, the ".tifw", ".tfw"
and ".gcp" texts as length-prefixed chunks, then the TIFF. Standard library only; run it again
after changing the input layout.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_tif")

SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 12: 8}


def tiff(order, entries, pixels):
    """Header, pixels from offset 8, the directory, then values that do not fit in an entry.

    entries: (tag, type, values); RATIONAL values come in pairs, DOUBLE values are floats."""
    e = "<" if order == "II" else ">"
    ifd = 8 + len(pixels)
    extra_at = ifd + 2 + 12 * len(entries) + 4
    out = bytearray(order.encode() + struct.pack(e + "HI", 42, ifd) + pixels)
    out += struct.pack(e + "H", len(entries))
    extra = bytearray()
    for tag, typ, values in entries:
        if typ == 12:
            data = b"".join(struct.pack(e + "d", v) for v in values)
            count = len(values)
        elif typ == 5:
            data = b"".join(struct.pack(e + "I", v) for v in values)
            count = len(values) // 2
        else:
            fmt = {1: "B", 3: "H", 4: "I"}[typ]
            data = b"".join(struct.pack(e + fmt, v) for v in values)
            count = len(values)
        out += struct.pack(e + "HHI", tag, typ, count)
        if len(data) <= 4:
            out += data.ljust(4, b"\0")
        else:
            out += struct.pack(e + "I", extra_at + len(extra))
            extra += data
    out += b"\0\0\0\0" + extra
    return bytes(out)


def image(order, cols, rows, bits, samples, photometric, rows_per_strip, planar=1, geo=None,
          keys=(1024, 0, 1, 1), signed=False, unwritten=(), last_offset_shift=0, last_count_less=0):
    """Cells 10 * row + col + 50 * band (less 100 when signed), in strips of rows_per_strip rows;
    the strips numbered in unwritten have offset and byte count 0, as GDAL's sparse files; keys:
    the GeoTIFF keys besides the raster type (four numbers a key); the last strip's offset moved
    on and its count made smaller by the last two."""
    e = "<" if order == "II" else ">"
    fmt = "B" if bits == 8 else ("h" if signed else "H")
    planes = samples if planar == 2 else 1
    per_pixel = 1 if planar == 2 else samples
    strips = []
    for plane in range(planes):
        for first in range(0, rows, rows_per_strip):
            strip = bytearray()
            for row in range(first, min(rows, first + rows_per_strip)):
                for col in range(cols):
                    for k in range(per_pixel):
                        strip += struct.pack(e + fmt, 10 * row + col + 50 * (plane + k)
                                             - (100 if signed else 0))
            strips.append(bytes(strip))
    offsets, counts, pixels = [], [], b""
    for number, strip in enumerate(strips):
        if number in unwritten:
            offsets.append(0)
            counts.append(0)
            continue
        offsets.append(8 + len(pixels))
        counts.append(len(strip))
        pixels += strip
    offsets[-1] += last_offset_shift
    counts[-1] -= last_count_less
    entries = [
        (256, 4, [cols]),
        (257, 4, [rows]),
        (258, 3, [bits] * samples),
        (259, 3, [1]),
        (262, 3, [photometric]),
        (273, 4, offsets),
        (277, 3, [samples]),
        (278, 4, [rows_per_strip]),
        (279, 4, counts),
        (282, 5, [72, 1]),
        (284, 3, [planar]),
    ]
    if signed:
        entries.append((339, 3, [2] * samples))
    if geo:
        entries += [
            (33550, 12, [geo[0], geo[1], 0.0]),
            (33922, 12, [0.0, 0.0, 0.0, geo[2], geo[3], 0.0]),
            (34735, 3, [1, 1, 0, 1 + len(keys) // 4] + list(keys) + [1025, 0, 1, geo[4]]),
        ]
    return tiff(order, entries, pixels)


def chunk(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


def seed(flags, tiff_bytes, tifw="", tfw="", gcp=""):
    return bytes([flags]) + chunk(tifw) + chunk(tfw) + chunk(gcp) + tiff_bytes


# A TIFF of 4 x 620756997 cells of 476 byte bands, pixel-interleaved, that GDAL reads in
# strips of 281970 lines (half a gigabyte each) lying past the end of the file: the reader leaves
# it to GDAL, which would decode a whole strip for each band read.
HUGE_INTERLEAVED_STRIPS = bytes.fromhex(
    "49492a001c000000000102030a0b0c0d141516171e1f202128292a2b0b000001040001000000040000000101"
    "0400010000000500002502010300010000000800000002010300010000000100000006010300010000000100"
    "00001101040003000000a60000001501030001000000dc010000001601040001000000020000001701040003"
    "000000b20000001a01050001000000be0000001c0103000100000001000000000000000800000010000000b8"
    "8601000800000008000000040000004800000001000000"
)

# A palette TIFF of 16000000 x 1000 cells in one strip never written: GDAL reads it as zeros,
# 64 MB of floats a line.
WIDE_SPARSE_PALETTE = tiff("II", [
    (256, 4, [16000000]), (257, 4, [1000]), (258, 3, [8]), (259, 3, [1]), (262, 3, [3]),
    (273, 4, [0]), (277, 3, [1]), (278, 4, [1000]), (279, 4, [0]), (284, 3, [1]),
    (320, 3, [(i % 256) * 257 for i in range(768)]),
], b"")

WORLD = "0.3\r\n0\r\n0\r\n-0.3\r\n500000.15\r\n4200000.45\r\n"
SEEDS = {
    "grey8_one_strip_tfw": seed(2, image("II", 5, 4, 8, 1, 1, 4), tfw=WORLD),
    "grey16_mm_white_is_zero": seed(0, image("MM", 4, 5, 16, 1, 0, 2)),
    "rgb8_chunky_geotiff": seed(0, image("II", 6, 3, 8, 3, 2, 1, geo=(0.3, 0.2, 100.5, 200.25, 1))),
    "rgb16_planar_mm_point": seed(0, image("MM", 3, 4, 16, 3, 2, 2, 2, geo=(1.5, 1.5, 7.0, 9.0, 2))),
    "grey8_geotiff_projected_code": seed(0, image(
        "MM", 4, 3, 8, 1, 1, 3, geo=(0.3, 0.3, 500000.15, 4100000.35, 1),
        keys=(1024, 0, 1, 1, 3072, 0, 1, 32633, 3076, 0, 1, 9001))),
    "grey16_geotiff_geographic_code_tfw": seed(2, image(
        "II", 3, 2, 16, 1, 1, 2, geo=(0.25, 0.25, 12.5, 45.75, 1),
        keys=(1024, 0, 1, 2, 2048, 0, 1, 4326, 3072, 34736, 1, 0)), tfw=WORLD),
    "grey8_both_world_files_gcp": seed(
        7,
        image("II", 3, 3, 8, 1, 1, 1),
        tifw=WORLD,
        tfw="1\n0\n0\n-1\n0\n0\n",
        gcp="1 0 0 100 200\n2 2 2 102 198\n",
    ),
    "signed16_mm_planar_wld": seed(
        8, image("MM", 3, 4, 16, 3, 2, 2, 2, signed=True), tfw=WORLD),
    "grey16_signed_white_is_zero": seed(0, image("II", 4, 3, 16, 1, 0, 3, signed=True)),
    "sparse_grey8": seed(0, image("II", 5, 6, 8, 1, 1, 2, unwritten=(0, 2))),
    "sparse_rgb16_planar_geotiff": seed(
        0, image("II", 3, 4, 16, 3, 2, 2, 2, geo=(0.3, 0.2, 100.5, 200.25, 1), unwritten=(1, 4))),
    "strip_past_end": seed(0, image("II", 4, 5, 8, 1, 1, 2, last_offset_shift=100000)),
    "strip_count_short_planar": seed(0, image("MM", 3, 4, 16, 3, 2, 2, 2, last_count_less=2)),
    "raw_osd_without_header": seed(0, b"IIII" + bytes(28)),
    "compressed": seed(0, image("II", 2, 2, 8, 1, 1, 2).replace(
        struct.pack("<HHIHH", 259, 3, 1, 1, 0), struct.pack("<HHIHH", 259, 3, 1, 5, 0))),
    "huge_interleaved_strips": seed(0, HUGE_INTERLEAVED_STRIPS),
    "wide_sparse_palette": seed(0, WIDE_SPARSE_PALETTE),
}


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
