#!/usr/bin/env bash
# Writes the seed inputs of fuzz_jpg into fuzz/corpus/fuzz_jpg/: small JPEG files of the kinds
# other software writes (grey, colour with and without colour subsampling, progressive,
# arithmetic-coded, with restart markers, with stray bytes between markers, CMYK), packed as
# FuzzJpg.cpp splits its input: a flags
# byte, the ".jgw" and the ".jpgw" as chunks with a two-byte little-endian length, then the JPEG.
# Needs cjpeg (libjpeg-turbo-progs), gdal_translate (gdal-bin) and python3; run it again after
# changing the input layout and commit the result.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/fuzz_jpg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def pnm(name, w, h, channels):
    data = bytes((40 + 9 * x + 5 * y + 60 * c + (x * y % 5) * 3) % 256
                 for y in range(h) for x in range(w) for c in range(channels))
    magic = b"P5" if channels == 1 else b"P6"
    open(f"{work}/{name}", "wb").write(magic + b"\n%d %d\n255\n" % (w, h) + data)
pnm("grey.pgm", 9, 7, 1)
pnm("colour.ppm", 13, 6, 3)
pnm("five.ppm", 5, 3, 3)
PY

cjpeg -outfile "$work/grey.jpg" "$work/grey.pgm"
cjpeg -outfile "$work/colour420.jpg" "$work/colour.ppm"
cjpeg -sample 1x1 -quality 100 -outfile "$work/colour444.jpg" "$work/colour.ppm"
cjpeg -progressive -outfile "$work/progressive.jpg" "$work/colour.ppm"
cjpeg -arithmetic -grayscale -outfile "$work/arithmetic.jpg" "$work/colour.ppm"
cjpeg -restart 1 -outfile "$work/restart.jpg" "$work/five.ppm"
gdal_translate -q -of JPEG "$work/five.ppm" "$work/gdal.jpg"
gdal_translate -q -of JPEG -b 1 -b 2 -b 3 -b 1 "$work/five.ppm" "$work/cmyk.jpg" 2>/dev/null
rm -f "$work"/*.wld "$work"/*.aux.xml

# Stray bytes before the first quantisation table and before the end marker, as cameras and
# editors leave them.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
data = bytearray(open(f"{work}/restart.jpg", "rb").read())
junk = b"\x00\x0a\x0d\x00"
data[len(data) - 2:len(data) - 2] = junk
at = data.find(b"\xff\xdb")
data[at:at] = junk
open(f"{work}/stray.jpg", "wb").write(bytes(data))
PY

python3 - "$work" "$out" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
def chunk(data):
    return struct.pack("<H", len(data)) + data
jgw = b"0.3\r\n0\r\n0\r\n-0.3\r\n500000.15\r\n4200000.45\r\n"
jpgw = b"2,5\n0.1\n-0.2\n-2,5\n10\n20\n"
seeds = {
    "grey_jgw": (1 | 4 << 2, "grey.jpg"),
    "colour420_both_worlds": (3 | 15 << 2, "colour420.jpg"),
    "colour444": (0 | 2 << 2, "colour444.jpg"),
    "progressive_jpgw": (2 | 9 << 2, "progressive.jpg"),
    "arithmetic_grey": (1 | 3 << 2, "arithmetic.jpg"),
    "restart_five_wide": (0 | 8 << 2, "restart.jpg"),
    "gdal_five_wide": (1, "gdal.jpg"),
    "cmyk": (0, "cmyk.jpg"),
    "stray_bytes_restart": (1 | 5 << 2, "stray.jpg"),
}
os.makedirs(out, exist_ok=True)
for name, (flags, jpeg) in seeds.items():
    data = open(os.path.join(work, jpeg), "rb").read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags]) + chunk(jgw) + chunk(jpgw) + data)
PY
ls -l "$out"
