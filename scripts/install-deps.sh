#!/usr/bin/env bash
# Installs the Debian 12 packages Vantrel2 builds with. The peers of the benchmarks and the
# fuzzing compiler are optional: pass --with-peers to install them too.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git iproute2
    libboost-thread1.74-dev libboost-system1.74-dev libboost-date-time1.74-dev
    libfreeimage-dev libtiff-dev libjpeg62-turbo-dev libturbojpeg0-dev libopenh264-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev libnl-route-3-dev
)
peers=(libopencv-dev libdc1394-dev ffmpeg clang-14 clang-format-14 libclang-rt-14-dev)

if [[ "${1:-}" == "--with-peers" ]]; then
    packages+=("${peers[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo "$0" "$@"
    fi
    echo "Vantrel2 needs these Debian packages, and installing them needs root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
