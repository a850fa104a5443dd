#!/usr/bin/env bash
# Fetches two natural test images (public-domain astronaut, CC0 coffee) from Debian's image
# processing package, without installing it, into the given folder. The demosaic quality tests
# read them when VT2_TEST_IMAGES names that folder.
set -euo pipefail
dest=${1:?usage: fetch-test-images.sh <folder>}
mkdir -p "$dest"
if [[ -f "$dest/astronaut.png" && -f "$dest/coffee.png" ]]; then
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download python3-skimage >/dev/null 2>&1)
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/x"
cp "$work/x/usr/lib/python3/dist-packages/skimage/data/astronaut.png" \
   "$work/x/usr/lib/python3/dist-packages/skimage/data/coffee.png" "$dest/"
