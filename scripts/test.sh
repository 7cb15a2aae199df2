#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh             plain build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/install-deps.sh

# Tests need no debug information, and leaving it out makes a clean build much faster.
# -O1: most of a library's compile time is optimisation; at -O1 the libraries build in
# three quarters of the time of -O2 and the tests run as fast.
# The benchmarks are no tests: a build with -DTESSARO_BENCHMARKS=ON makes them (bench/).
cmake_args=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG"
  -DTESSARO_BENCHMARKS=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-sanitize
  # The sanitized suite is known clean under g++; CC/CXX name another compiler.
  export CC=${CC:-gcc} CXX=${CXX:-g++}
  cmake_args+=(-DTESSARO_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
build_dir=${BUILD_DIR:-build}

bash scripts/build.sh "${cmake_args[@]}"
built=$(date +%s)
status=0
# Most tests wait on files, sockets and child processes more than they compute: on a
# machine of few cores, two at a time a core keeps the cores busy.
jobs=$(nproc)
if [ "$jobs" -lt 4 ]; then
  jobs=$((jobs * 2))
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 || status=$?
end=$(date +%s)
echo "build: $((built - start)) s, tests: $((end - built)) s, total: $((end - start)) s"
exit $status
