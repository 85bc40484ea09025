#!/usr/bin/env bash
# Writes the seed inputs of fuzz_gdal into fuzz/corpus/fuzz_gdal/: small rasters that GDAL's own
# tools write (compressed and tiled GeoTIFFs, a BigTIFF, a palette TIFF, JPEG 2000, a VRT mosaic,
# ENVI with its header), packed as FuzzGdal.cpp splits its input: a byte choosing the extension
# (0 .tif, 1 .vrt, 2 .jp2, 3 .img, 4 .ntf), a byte saying whether a ".hdr" is there, the ".hdr"
# as a chunk with a two-byte little-endian length, then the image. Needs gdal-bin and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/fuzz_gdal
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"

# An 8 x 6 source of bytes, placed on cells of 0.3 by 0.2, in EPSG:32633.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 37) % 256 for i in range(48)))" \
  > "$work/src.raw"
cat > "$work/src.hdr" <<'HDR'
ENVI
samples = 8
lines = 6
bands = 1
header offset = 0
file type = ENVI Standard
data type = 1
interleave = bsq
byte order = 0
map info = {UTM, 1, 1, 500000.15, 4100000.35, 0.3, 0.2, 33, North, WGS-84}
HDR

pack() { # name extension-code image [header]
  python3 - "$out/$1" "$2" "$3" "${4:-}" <<'PY'
import struct, sys
name, code, image, header = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
hdr = open(header, "rb").read() if header else b""
data = bytes([code, 1 if header else 0]) + struct.pack("<H", len(hdr)) + hdr
data += open(image, "rb").read()
open(name, "wb").write(data)
PY
}

t() { gdal_translate -q "$@"; }
t -co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 "$work/src.raw" "$work/deflate.tif"
t -co COMPRESS=LZW "$work/src.raw" "$work/lzw.tif"
t -co COMPRESS=ZSTD -ot Float32 "$work/src.raw" "$work/zstd_float.tif"
t -co BIGTIFF=YES -ot Int16 "$work/src.raw" "$work/big.tif"
t -co NBITS=1 "$work/src.raw" "$work/onebit.tif"
pack deflate_tiled 0 "$work/deflate.tif"
pack lzw_striped 0 "$work/lzw.tif"
pack zstd_float 0 "$work/zstd_float.tif"
pack bigtiff_int16 0 "$work/big.tif"
pack one_bit 0 "$work/onebit.tif"
pack envi 3 "$work/src.raw" "$work/src.hdr"
if gdalinfo --formats | grep JP2OpenJPEG >/dev/null; then
  t -of JP2OpenJPEG -co REVERSIBLE=YES -co QUALITY=100 "$work/src.raw" "$work/lossless.jp2"
  pack jpeg2000 2 "$work/lossless.jp2"
fi
t -of NITF "$work/src.raw" "$work/n.ntf"
pack nitf 4 "$work/n.ntf"
cat > "$work/palette.vrt" <<'VRT'
<VRTDataset rasterXSize="8" rasterYSize="6">
  <GeoTransform>100.5, 2.5, 0, 200.5, 0, -1.25</GeoTransform>
  <VRTRasterBand dataType="Byte" band="1" subClass="VRTRawRasterBand">
    <ColorInterp>Palette</ColorInterp>
    <ColorTable><Entry c1="0" c2="0" c3="0" c4="255"/><Entry c1="255" c2="128" c3="0" c4="255"/></ColorTable>
    <SourceFilename relativeToVRT="1">image</SourceFilename>
    <ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>8</LineOffset>
  </VRTRasterBand>
</VRTDataset>
VRT
pack palette_vrt 1 "$work/palette.vrt"
VRT_ROTATED=$(sed 's/100.5, 2.5, 0, 200.5, 0, -1.25/100.5, 2.5, 0.5, 200.5, 0.5, -1.25/' "$work/palette.vrt")
printf '%s\n' "$VRT_ROTATED" > "$work/rotated.vrt"
pack rotated_vrt 1 "$work/rotated.vrt"
# Finite terms that put cell (0, 0)'s centre past the largest number; a band without sources
# reads as zeros.
cat > "$work/far.vrt" <<'VRT'
<VRTDataset rasterXSize="8" rasterYSize="6">
  <GeoTransform>1.7e308, 1e308, 0, 200.5, 0, -1.25</GeoTransform>
  <VRTRasterBand dataType="Byte" band="1"/>
</VRTDataset>
VRT
pack far_origin_vrt 1 "$work/far.vrt"
# A TIFF of 4 x 620756997 cells of 476 byte bands, pixel-interleaved, that GDAL reads in strips
# of 281970 lines (half a gigabyte each) lying past the end of the file: GDAL would decode a whole
# strip for each band read.
huge_strips=49492a001c000000000102030a0b0c0d141516171e1f202128292a2b0b00000104000100000004000000010104000100\
000005000025020103000100000008000000020103000100000001000000060103000100000001000000110104000300\
0000a60000001501030001000000dc010000001601040001000000020000001701040003000000b20000001a01050001\
000000be0000001c0103000100000001000000000000000800000010000000b886010008000000080000000400000048\
00000001000000
python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))" "$huge_strips" \
  > "$work/huge_strips.tif"
pack huge_interleaved_strips 0 "$work/huge_strips.tif"
# A TIFF of 8 x 58886 cells of 49665 one-bit bands, from a fuzzing run: a read of every band
# would take minutes.
many_bands=49492a00080000000f00000103000100000008000000010103000100000006e6040700c0600000000000010000000301\
0300010000000100000006010300010000000100000011010400010000005a010000150103000100000001c200001601\
030001000000060000001701040001000000060000001c01030001000000010000005301030001000000010000000e83\
0c000100006d65647c5747532038347c00800004a4a37a5172de018a09a724baf1c20615940ea9a5fb90122e91919191\
919191919191919191919191919191919191919191919191919191919191910800000001010300010000000600000002\
010300010000000100000003010300010000000100000006010300010000000100000011010400010000005a01000015\
0103000100000100000000160103000100000006000000170104000100000006000000000049492a001c000000000102\
037564919191919191919191919191919191919191919191919191919191919191919191919191919191919191919191\
919191919191919191919191919191919191919191919168000100797f040c000001002923756e6e616d65647c574753\
2038347c004fc6bb780eac9d608faf05f1c17816afe12dcb64792c868f79154f8f609565647c5747532038347c007fff\
ffac8e85f00978146fe10d2c92c5b10e36216fe2293c8135b236d6b2314fbaf1c20615940ea9a5fb90122e9191919191\
919191919191919191919191919191919191919191919191919191919191080000000101030001000000060000000201\
0300010000000100000003010300010000000100000006010300010000000100000011010400010000005a0100001501\
03000100000100000000160103000100000006000000170104000100000006000000000049492a001c00000000010203\
756491919191919191919191919191919191919191919191919191919191919191919191919191919191919191919191\
9191919191919191919191919191919191919191919168000100797f040c000001002923756e6e616d65647c57475320\
38347c004fc6bb780eac9d608faf05f1c17816afe12dcb64792c868f79154f8f609565647c5747532038347c007fffff\
ac8e85f00978146fe10d2c92c5b10e36216fe2293c8135b236d6b2314fe2ffffff253c65892c8da50c0100084e08
python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))" "$many_bands" \
  > "$work/many_bands.tif"
pack many_one_bit_bands 0 "$work/many_bands.tif"
# An 8 x 6 TIFF from a fuzzing run whose strip table lists one strip of the six its rows take:
# our reader opens it, and the rows without a strip fail with a text naming the file.
short_strips=49492a000800000010000001030001000000080000000101030001000000060000000201030001000000080000002301\
03000100000005000000fd00030001000000010000001101040001000000660100001501030001000000010000001601\
03000100000001000000163c574d535f4361706162696c69746965730000390000001c01030001000000010000020000\
000001000000010000005301030001000000010000000e830c0003000000ce00000082840c0006000000170104000100\
0000390000001c01030001000000010000020000000001000000010000005301030001000000010000000e830c000300\
0000ce00000082840c0006000000e6000000af8703002000000016010000b18702001000000056010000000000003333\
33333333d33f9a9999999999c93f000000000000000000000000000000e3360500c06000000000000000000000000000\
0000000000009a999973736f1e41cdcccc2cd0474f410000000000003c574d545f4d535f4361706162696c693c574d53\
5f4361706162696c6974696573746965730000010001000204b187080000000108b1870700080006080000494d414749\
4e455f5241575f46494c4501002923756e6e616d65647c5747532038347c00800004a4a37a5172de018a09a724baf1c2\
0615948e60a9a5fb90122e299e13ac27383062563da818aea078d0b27e51b21da121b97102a665c240
python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))" "$short_strips" \
  > "$work/short_strips.tif"
pack short_strip_table 0 "$work/short_strips.tif"
# An 8 x 6 TIFF from a fuzzing run whose pixel scale is negative in both directions: a negative X
# scale places nothing, a negative Y scale is read as its size.
negative_scale=49492a000800000010000001030001000000080000000101030001000000060000000201030001000000080000002301\
03000100000005000000fd00030001000000010000001101040001000000660100001501030001000000010000001601\
030001000000060000001701040001000000390000001c01030001000000010000020000000001000000010000005301\
030001000000010000000e830c0003000000ce00000082840c0006000000e6000000af87f603002000000016010000b1\
870200100000005601000000000000333333333333d33f9a9999999999c93f000000000000000000000000000000e336\
0500c060000000000000000000000000000000000000009a999973736f1e41cdcccc2cd0474f410000000000003c574d\
545f4d535f4361706162696c693c574d535f4361706162696c6974696573746965730000010001000204b18708000000\
0108b187070008000608000001008e23000c00000100797f040c000001002923756e6e616d65647c5747532038347c00\
800004a4a37a5172de018a09a724baf1c20615948e60a9a5fb90122e299e13ac27383062563da818aea078d0b27e51b2\
1da121b97102a665c040
python3 -c "import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))" "$negative_scale" \
  > "$work/negative_scale.tif"
pack negative_pixel_scale 0 "$work/negative_scale.tif"
ls "$out"
