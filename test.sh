#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/sanitize"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_TESTS=ON -DQM_UNITY=ON -DQM_LINE_TABLES=ON >/dev/null
cmake --build "$build" -j"$jobs"
export QT_QPA_PLATFORM=offscreen
# Most end-to-end tests wait on a simulated instrument rather than compute (on two cores, four
# at a time kept the processors half idle), so four times as many run side by side as there are
# cores.
test_jobs=$(( jobs * 4 ))
[ "$test_jobs" -ge 8 ] || test_jobs=8
[ "$test_jobs" -le 24 ] || test_jobs=24
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" --timeout 300
