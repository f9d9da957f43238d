#!/usr/bin/env bash
# Remakes the picture fixtures: two source pictures drawn here (PPM, PGM),
# then TGA and JPEG files of them written by other software (netpbm,
# ImageMagick, ffmpeg, libjpeg's cjpeg). The tests compare what our decoders give with the sources.
set -euo pipefail
cd "$(dirname "$0")"
IM=/usr/bin/convert

python3 - <<'PY'
# 32 x 24: a red F on the left, a green square at the top right, rows of blue
# gradient (long runs) and a noisy corner (raw packets). Every channel is a
# 5-bit value widened to 8 bits, so 15/16-bit writers lose nothing.
def c5(v):
    v %= 32
    return (v << 3) | (v >> 2)
W, H = 32, 24
px = []
for y in range(H):
    for x in range(W):
        col = (c5(2), c5(4), c5(8 + y))
        if (4 <= x <= 6 and 3 <= y <= 20) or (3 <= y <= 5 and 4 <= x <= 20) or (10 <= y <= 12 and 4 <= x <= 15):
            col = (c5(31), c5(3), c5(1))
        elif 24 <= x <= 29 and 2 <= y <= 7:
            col = (c5(1), c5(30), c5(4))
        elif x >= 20 and y >= 16:
            h = (x * 7919 + y * 104729) & 0xFFFF
            col = (c5(h), c5(h >> 5), c5(h >> 10))
        px.append(col)
with open("source.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(bytes(c for p in px for c in p))

# 64 x 32 in 16 x 16 flat blocks: red, green, blue, white over black, yellow,
# cyan, grey. Blocks as large as a 4:2:0 unit keep JPEG's losses small.
colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255),
           (0, 0, 0), (255, 255, 0), (0, 255, 255), (128, 128, 128)]
W, H = 64, 32
out = bytearray()
grey = bytearray()
for y in range(H):
    for x in range(W):
        c = colours[(y // 16) * 4 + x // 16]
        out += bytes(c)
        grey.append(((x // 16) * 2 + (y // 16)) * 32 + 16)
with open("blocks.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(out)
with open("blocks.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (W, H))
    f.write(grey)
PY

# Bottom-up 24-bit pictures from netpbm (with an image ID), top-down ones from
# ImageMagick (whose own bottom-up files store the top row first), 16-bit ones
# from ffmpeg's encoder, fed the 5-5-5 words themselves so that no dithering
# comes between.
pamtotga -rgb -norle source.ppm > tga24_bottom.tga
pamtotga -rgb source.ppm > tga24_rle_bottom.tga
$IM source.ppm -define tga:image-origin=TopLeft tga24_top.tga
$IM source.ppm -compress RLE -define tga:image-origin=TopLeft tga24_rle_top.tga
python3 - <<'PY'
data = open("source.ppm", "rb").read()[13:]
words = bytearray()
for i in range(0, len(data), 3):
    r, g, b = data[i] >> 3, data[i + 1] >> 3, data[i + 2] >> 3
    w = (r << 10) | (g << 5) | b
    words += bytes((w & 0xFF, w >> 8))
open("/tmp/vvz-source-555.raw", "wb").write(words)
PY
for rle in 0 1; do
  name=tga16_top.tga; [[ $rle == 1 ]] && name=tga16_rle_top.tga
  ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb555le -s 32x24 -i /tmp/vvz-source-555.raw \
    -rle $rle -f image2 -c:v targa "$name"
done
rm -f /tmp/vvz-source-555.raw

cjpeg -quality 100 -sample 1x1 blocks.ppm > jpg_baseline.jpg
cjpeg -quality 100 -sample 1x1 -progressive blocks.ppm > jpg_progressive.jpg
cjpeg -quality 100 -grayscale blocks.pgm > jpg_grey.jpg
$IM blocks.ppm -sampling-factor 2x2 -quality 90 jpg_im420.jpg
