#!/usr/bin/env bash
# Configures and builds the suite in build/ (or $BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
# A compiler cache makes rebuilds after a branch switch or a clean cheap.
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
compiler=()
# clang-16 builds the suite in about a quarter fewer CPU-seconds than g++ (its test files,
# at -O0, in half the time); g++ stays the fallback. CC/CXX choose another compiler, and
# a configured build folder keeps the one it has.
if [ ! -f "$build_dir/CMakeCache.txt" ] && [ -z "${CXX:-}${CC:-}" ] &&
  command -v clang++-16 >/dev/null 2>&1 && command -v clang-16 >/dev/null 2>&1; then
  compiler=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
fi
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "${compiler[@]}" "$@" >/dev/null
cmake --build "$build_dir"
