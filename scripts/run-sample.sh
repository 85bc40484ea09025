#!/usr/bin/env bash
# Installs what is missing (Debian, as root), builds Blendra and pan-sharpens the bundled sample
# pair: the 640 x 480 luminance of an aerial photograph with its 160 x 120 colour image.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS=blendra-cli scripts/setup.sh
out_dir=${OUT_DIR:-$PWD/out}
mkdir -p "$out_dir"
build/blendra-cli samples/aero1_pan.bmp samples/aero1_colour.bmp "$out_dir/aero1_sharpened.bmp" -M1 -N0
echo "Result: $out_dir/aero1_sharpened.bmp (world file $out_dir/aero1_sharpened.bmpw)"
