#!/usr/bin/env bash
# Draws the program's icon for the desktop menu in the sizes of the hicolor
# theme: the Corvantis Menu's window (resources/images/menu.png) showing the
# Results Fetcher's arrow into a tray (fetcher.png there), in their colours
# and outlines from make-images.sh. The shapes are drawn on a 32-unit grid
# scaled to each size, so every size is sharp. The PNGs are committed; run
# this again only to change them. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"

for size in 32 48 64 128 256; do
  scale=$(awk -v n="$size" 'BEGIN { printf "%g", n / 32 }')
  convert -size "${size}x${size}" xc:none -draw "scale $scale,$scale
    fill '#455A64' roundrectangle 2,3 29,28 3,3
    fill '#FFFFFF' rectangle 5,9 26,25
    fill '#FF7043' circle 6,6 7,6
    translate 6.7,7.9 scale 0.55,0.55
    fill '#2E7D32' polygon 12,3 20,3 20,14 26,14 16,24 6,14 12,14
    fill '#5D4037' polygon 3,21 7,21 7,26 25,26 25,21 29,21 29,30 3,30" \
    -depth 8 -strip "PNG32:icons/cvsetup-$size.png"
done
