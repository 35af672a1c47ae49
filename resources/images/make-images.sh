#!/usr/bin/env bash
# Draws the main window's pictures: the founder's portrait placeholder
# (193 x 175) and the product icons (32 x 32). The PNGs are committed; run this
# again only to change them. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"

# Portrait: a head-and-shoulders silhouette on a warm studio backdrop, framed.
convert -size 193x175 radial-gradient:'#F4EBDD'-'#C9B79C' \
  -fill '#74685C' -draw 'ellipse 96,192 76,66 180,360' \
  -draw 'polygon 85,96 107,96 111,130 81,130' \
  -draw 'ellipse 96,70 29,34 0,360' \
  -fill none -stroke '#8C7B64' -strokewidth 3 -draw 'rectangle 1,1 191,173' \
  -stroke '#E9DFCF' -strokewidth 1 -draw 'rectangle 5,5 187,169' \
  -depth 8 -strip founder.png

# Nova Analyzer: a four-pointed star over a blue disc.
convert -size 32x32 xc:none \
  -fill '#1E4FA3' -draw 'circle 16,16 16,2' \
  -fill '#FFD54A' -draw 'polygon 16,3 19,13 29,16 19,19 16,29 13,19 3,16 13,13' \
  -depth 8 -strip nova.png

# Results Fetcher: a green arrow down into a tray.
convert -size 32x32 xc:none \
  -fill '#2E7D32' -draw 'polygon 12,3 20,3 20,14 26,14 16,24 6,14 12,14' \
  -fill '#5D4037' -draw 'polygon 3,21 7,21 7,26 25,26 25,21 29,21 29,30 3,30' \
  -depth 8 -strip fetcher.png

# DOS Zenith Classic: a green Z on a dark screen.
convert -size 32x32 xc:none \
  -fill '#37474F' -draw 'roundrectangle 1,3 30,26 3,3' \
  -fill '#101820' -draw 'rectangle 4,6 27,22' \
  -fill '#8C9BA3' -draw 'rectangle 11,27 20,29' \
  -fill '#69F0AE' -draw 'polygon 9,8 23,8 23,10 13,19 23,19 23,21 9,21 9,19 19,10 9,10' \
  -depth 8 -strip zenith.png

# Chronicle Manager: a closed book with a ribbon.
convert -size 32x32 xc:none \
  -fill '#8E2424' -draw 'roundrectangle 6,2 27,29 2,2' \
  -fill '#F5ECD7' -draw 'rectangle 24,4 27,28' \
  -fill '#5E1414' -draw 'rectangle 6,2 9,29' \
  -fill '#E0B84C' -draw 'rectangle 13,9 22,11' -draw 'rectangle 13,14 22,15' \
  -fill '#E0B84C' -draw 'polygon 18,29 18,24 20,26 22,24 22,29' \
  -depth 8 -strip chronicle.png

# Corvantis Menu: a window with a menu list.
convert -size 32x32 xc:none \
  -fill '#455A64' -draw 'roundrectangle 2,3 29,28 3,3' \
  -fill '#FFFFFF' -draw 'rectangle 5,9 26,25' \
  -fill '#FF7043' -draw 'circle 6,6 7,6' \
  -fill '#1E4FA3' -draw 'rectangle 8,12 23,13' -draw 'rectangle 8,16 23,17' -draw 'rectangle 8,20 18,21' \
  -depth 8 -strip menu.png
