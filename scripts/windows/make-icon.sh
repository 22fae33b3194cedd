#!/usr/bin/env bash
# Draws the program's icon and writes it as src/ui/win32/tarnis.ico (committed; run
# again only to change the drawing): 16, 20, 24, 32, 40, 48 and 64 pixels as 32-bit
# bitmaps (the sizes Windows picks for 100 to 200 % scaling in title bars, the taskbar
# and the desktop) and 256 pixels as PNG (Windows Vista and later), so the file stays
# small. Needs ImageMagick and /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A downward arrow under a bar, onto a line: the installer's download into place.
convert -size 256x256 xc:none \
  -fill '#1f5f8b' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#ffffff' -draw 'rectangle 56,52 200,84' -draw 'rectangle 112,84 144,150' \
  -draw 'polygon 72,140 184,140 128,204' \
  -fill '#f2b134' -draw 'rectangle 56,212 200,228' \
  PNG32:"$work/256.png"
convert "$work/256.png" -define icon:auto-resize=64,48,40,32,24,20,16 "$work/small.ico"
/usr/bin/python3 - "$work/small.ico" "$work/256.png" src/ui/win32/tarnis.ico <<'EOF'
import struct, sys
small = open(sys.argv[1], "rb").read()
png = open(sys.argv[2], "rb").read()
n = struct.unpack_from("<H", small, 4)[0]
entries = [list(struct.unpack_from("<BBBBHHII", small, 6 + 16 * i)) for i in range(n)]
images = [small[e[7]:e[7] + e[6]] for e in entries]
entries.insert(0, [0, 0, 0, 0, 1, 32, len(png), 0])  # 0 means 256
images.insert(0, png)
offset = 6 + 16 * len(entries)
out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
for e, img in zip(entries, images):
    e[6], e[7] = len(img), offset
    offset += len(img)
    out += struct.pack("<BBBBHHII", *e)
for img in images:
    out += img
open(sys.argv[3], "wb").write(out)
EOF
echo "src/ui/win32/tarnis.ico: $(stat -c %s src/ui/win32/tarnis.ico) bytes"
