#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
for b in "$build"/bin/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
