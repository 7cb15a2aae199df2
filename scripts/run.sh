#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/bin/tessaro --version
