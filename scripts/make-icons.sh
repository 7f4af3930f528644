#!/usr/bin/env bash
# Renders the program's icons from icons/icon.svg; a developer tool, the build only uses the
# committed results. Needs rsvg-convert (Debian librsvg2-bin), png2icns (Debian icnsutils)
# and python3. Run from anywhere after changing the artwork, then commit icons/.
#
#   icons/icon.png            512 px
#   icons/resource/N.png      the seven images of the program's icon resource, N = 16 ... 256
#   icons/icon.ico            the same seven images as PNG entries (256 written as 0)
#   icons/icon.icns           16, 32, 48, 128, 256 and 512 px
set -euo pipefail

icons="$(cd "$(dirname "$0")/../icons" && pwd)"
svg="$icons/icon.svg"
resource_sizes=(16 24 32 48 64 128 256)
icns_sizes=(16 32 48 128 256 512)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() { # size output
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png --output "$2" "$svg"
}

render 512 "$icons/icon.png"

mkdir -p "$icons/resource"
for size in "${resource_sizes[@]}"; do
  render "$size" "$icons/resource/$size.png"
done

icns_inputs=()
for size in "${icns_sizes[@]}"; do
  render "$size" "$work/$size.png"
  icns_inputs+=("$work/$size.png")
done
png2icns "$icons/icon.icns" "${icns_inputs[@]}" >/dev/null

# The .ico: a directory of seven entries, each pointing at one whole PNG file. Every image
# must be 8-bit RGBA at its entry's size, or some readers fall back to the wrong image.
python3 - "$icons/icon.ico" "${resource_sizes[@]/#/$icons/resource/}" <<'PY'
import struct, sys, zlib

out, files = sys.argv[1], [f + ".png" for f in sys.argv[2:]]

def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or colour != 6:
        sys.exit(f"{name}: not 8-bit RGBA (depth {depth}, colour type {colour})")
    return width, height

images = []
for name in files:
    with open(name, "rb") as f:
        data = f.read()
    size = int(name.rsplit("/", 1)[1].split(".")[0])
    if png_size(data, name) != (size, size):
        sys.exit(f"{name}: expected {size} x {size}")
    images.append((size, data))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries, bodies = b"", b""
for size, data in images:
    side = 0 if size == 256 else size
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
    bodies += data
with open(out, "wb") as f:
    f.write(header + entries + bodies)

# Read it back the way an icon reader does.
with open(out, "rb") as f:
    ico = f.read()
reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
assert (reserved, kind, count) == (0, 1, 7), "bad icon directory"
for i, (size, data) in enumerate(images):
    w, h, colours, _, planes, bits, length, at = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    assert (w or 256, h or 256) == (size, size) and (colours, planes, bits) == (0, 1, 32)
    assert ico[at:at + length] == data and png_size(ico[at:at + length], out) == (size, size)
PY

echo "make-icons: wrote icon.png, resource/*.png, icon.ico and icon.icns in $icons"
