#!/usr/bin/env bash
# Installs a built tree into a fresh prefix, builds one consumer with CMake and one with
# pkg-config against that prefix only, and runs both with no LD_LIBRARY_PATH: the installed
# libraries must find each other on their own.
# Usage: check-install.sh <build dir> <C++ compiler>
set -euo pipefail
build=$1
compiler=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name vantrel2.pc -print -quit)
if [[ -z "$pc" ]]; then
    echo "no vantrel2.pc under $prefix" >&2
    exit 1
fi

# CMake: the package from the prefix and nowhere else.
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^Vantrel2_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
if [[ "$found" != "$prefix"/* ]]; then
    echo "CMake found the package at $found, not in $prefix" >&2
    exit 1
fi
cmake --build "$work/cmake-build" >/dev/null
mkdir "$work/out-cmake"
"$work/cmake-build/consumer" "$work/out-cmake"

# pkg-config: the flags a Makefile would take, and a run path to the library folder as a
# program built against a private prefix carries.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_LIBDIR=$PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs vantrel2)
libdir=$(pkg-config --variable=libdir vantrel2)
# shellcheck disable=SC2086
"$compiler" -std=c++17 "$here/consumer/main.cpp" -o "$work/consumer-pc" $flags \
    -Wl,-rpath,"$libdir"
mkdir "$work/out-pc"
"$work/consumer-pc" "$work/out-pc"

test -s "$work/out-cmake/consumer.avi"
test -s "$work/out-pc/consumer.avi"
echo "both consumers ran from $prefix"
