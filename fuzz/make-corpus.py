#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Small valid files of every kind the readers take, packed the way each target splits its input
(see the comment at the top of each target's source). Standard library only; run it again after
changing a target's input layout and commit the result.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def chunk(data: bytes) -> bytes:
    """A length-prefixed chunk: two bytes of length, little-endian, then the bytes."""
    assert len(data) < 0x10000
    return struct.pack("<H", len(data)) + data


def grey_table() -> bytes:
    return b"".join(bytes((i, i, i, 0)) for i in range(256))


def bitmap(width, height, bits, pixel, table=b"", core=False, top_down=False):
    """An uncompressed bitmap; pixel(col, row) gives an index (8-bit) or (r, g, b) (24-bit).

    Rows are padded to four bytes and stored bottom row first unless top_down (40-byte header
    only). core selects the 12-byte header, whose colour table entries have three bytes.
    """
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for row in range(height):
        line = bytearray()
        for col in range(width):
            value = pixel(col, row)
            if bits == 8:
                line.append(value)
            else:
                r, g, b = value
                line += bytes((b, g, r))
        line += bytes(stride - len(line))
        rows.append(bytes(line))
    if not top_down:
        rows.reverse()
    image = b"".join(rows)
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        colours = len(table) // 4 if bits == 8 else 0
        info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                           0, len(image), 2835, 2835, colours, 0)
    offset = 14 + len(info) + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset)
    return header + info + table + image


def world(cell_size, origin_x, origin_y, crlf=True):
    """A world file as the program writes it: six numbers, 14 decimals, 18 characters wide."""
    end = "\r\n" if crlf else "\n"
    numbers = (cell_size, 0.0, 0.0, -cell_size, origin_x, origin_y)
    return "".join("%18.14f%s" % (n, end) for n in numbers).encode()


def gcp_file():
    lines = [";S=WGS84", ";D=WGS84", ";P=UTM 33N",
             "p1\tYes\t    10.500\t    20.250\t   500010.50000000\t  4199979.75000000\t   102.000",
             "p2\tNo\t     0.000\t     0.000\t   500000.00000000\t  4200000.00000000\t     0.000",
             "3 yes 15 11 500015 4199989 98.5"]
    return ("\n".join(lines) + "\n").encode()


def gradient(col, row):
    return (col * 16 + row * 8) & 0xFF


def colours(col, row):
    return ((col * 40) & 0xFF, (row * 50) & 0xFF, ((col + row) * 20) & 0xFF)


def write(target, name, data: bytes):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp_corpus():
    grey = bitmap(16, 12, 8, gradient, grey_table())
    colour = bitmap(5, 4, 24, colours)  # rows padded from 15 to 16 bytes
    palette = bytes(b for i in range(16) for b in (i * 16, 255 - i * 16, i * 8, 0))
    indexed = bitmap(6, 5, 8, lambda c, r: (c + r) % 16, palette)
    top_down = bitmap(4, 3, 24, colours, top_down=True)
    core = bitmap(7, 3, 8, gradient, b"".join(bytes((i, i, i)) for i in range(256)), core=True)
    w = world(2.5, 500000.0, 4200000.0)
    # Flags: 1 world file present, 2 control point file present.
    write("fuzz_bmp", "grey8_world_gcp", bytes([3]) + chunk(w) + chunk(gcp_file()) + grey)
    write("fuzz_bmp", "colour24_world", bytes([1]) + chunk(world(1.0, 10.0, 20.0, False))
          + chunk(b"") + colour)
    write("fuzz_bmp", "indexed8_16colours", bytes([0]) + chunk(b"") + chunk(b"") + indexed)
    write("fuzz_bmp", "colour24_top_down", bytes([1]) + chunk(w) + chunk(b"") + top_down)
    write("fuzz_bmp", "core_header8_gcp", bytes([2]) + chunk(b"") + chunk(gcp_file()) + core)


def gcp_corpus():
    write("fuzz_gcp", "gcp_file", gcp_file())
    write("fuzz_gcp", "named_points", b"; name X Y height cell\nA 500000.5 4200000.25 10 1\n"
          b"B\t500100\t4199900\t12.5\t7\n")
    write("fuzz_gcp", "numbered_points", b"Y X H col row\r\n4200000 500000 0 0 0\r\n"
          b"4199990.5 500010,5 3 4.5 9.25\r\n\x1a")
    write("fuzz_gcp", "empty", b"")


def number(precision, digits, max_len, value, text):
    return bytes([precision & 0xFF, digits & 0xFF, max_len & 0xFF]) + struct.pack("<d", value) \
        + text.encode()


def numbers_corpus():
    seeds = {
        "decimal": number(15, 5, 20, 0.1, "12.5"),
        "comma_exponent": number(8, 3, 10, -1234.5678, "-1,25e3"),
        "blanks_sign": number(17, 18, 0, 1e-310, "  +0.000001\t"),
        "hex": number(3, 0, 5, 1e308, "$7FFFFFFF"),
        "int_min": number(1, 2, -1, -0.0, "-2147483648"),
        "zero_x": number(6, 2, 12, 2.5, "0x1f"),
        "underflow": number(12, 6, 8, 5e-324, "1e-400"),
        "overflow": number(12, 6, 8, 123456789012345678.0, "1e400"),
        "path": number(15, 5, 24, 500000.0, "/home/user/images/aero1_pan.bmp"),
        "utf8_path": number(15, 5, 14, 4200000.0, "/tmp/\u00c4rger/bild.bmp"),
        "utm_name_datum": number(15, 5, 14, 33500000.0, '"NUTM33"\n"WGS84"'),
        "epsg_name": number(15, 5, 14, 4500000.0, "EPSG:32633"),
    }
    for name, data in seeds.items():
        write("fuzz_numbers", name, data)


def settings_seed(ini, section, key, value, args):
    return chunk(ini) + chunk(section) + chunk(key) + chunk(value) + b"\0".join(args)


def settings_corpus():
    crlf = (b"[Names]\r\nInName1=/data/aero1_pan.bmp\r\nInName2=/data/aero1_colour.bmp\r\n"
            b"OutName=out/aero1_sharpened.bmp\r\n\r\n[Options]\r\nNullVal=0.00000\r\n"
            b"Resample=1\r\n")
    lf = (b"; written by hand\n[window]\nLeft=10\n\n[options]\nnullval = -1,5\nResample=$FF\n"
          b"[Names]\ninname1 = pan.bmp\n")
    write("fuzz_settings", "crlf_file_options", settings_seed(
        crlf, b"Options", b"Resample", b"0", [b"-M0", b"-N-1.5", b"/tmp", b"colour.bmp", b"/F"]))
    write("fuzz_settings", "lf_file_new_key", settings_seed(
        lf, b"Extra", b"Key", b"some value", [b"pan.bmp", b"/M1", b"-n12.25", b"-f", b"out.bmp"]))
    write("fuzz_settings", "no_file", settings_seed(b"", b"Names", b"OutName", b"x.bmp", [b""]))


def job_corpus():
    pan = bitmap(16, 16, 8, gradient, grey_table())
    colour = bitmap(4, 4, 24, colours)
    pan_world = world(1.0, 1000.0, 2000.0)
    colour_world = world(4.0, 1000.0, 2000.0)
    # Flags: 1 bilinear, 2 null value 255, 4 no pan world file, 8 no colour world file, 16 stop.
    write("fuzz_job", "nearest", bytes([0]) + chunk(pan_world) + chunk(colour_world) + chunk(pan)
          + colour)
    write("fuzz_job", "bilinear_null255", bytes([3]) + chunk(pan_world) + chunk(colour_world)
          + chunk(pan) + colour)
    indexed = bitmap(12, 9, 8, lambda c, r: (c * r) % 16,
                     bytes(b for i in range(16) for b in (i * 16, i * 16, i * 16, 0)))
    top_down = bitmap(3, 3, 24, colours, top_down=True)
    write("fuzz_job", "indexed_pan_top_down_colour", bytes([1]) + chunk(world(0.5, 10.0, 20.0))
          + chunk(world(2.0, 10.5, 19.5)) + chunk(indexed) + top_down)
    write("fuzz_job", "no_world_files", bytes([12]) + chunk(b"") + chunk(b"") + chunk(pan) + colour)
    write("fuzz_job", "stop_after_first_line", bytes([16]) + chunk(pan_world) + chunk(colour_world)
          + chunk(pan) + colour)


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    bmp_corpus()
    gcp_corpus()
    numbers_corpus()
    settings_corpus()
    job_corpus()


if __name__ == "__main__":
    main()
