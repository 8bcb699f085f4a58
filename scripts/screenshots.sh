#!/usr/bin/env bash
# Regenerates the screenshots in docs/screenshots/: builds the screenshot program and runs it
# under Xvfb, once at 100% and once at 200% scale (files ending in "@2x").
#   scripts/screenshots.sh [build folder] [shot names...]
# With no names every registered window is taken. Windows register themselves in
# tools/screenshots/*.cpp (see Screenshots.h).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/screenshots}"
shift || true
out="$root/docs/screenshots"

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF >/dev/null
else
  cmake -S "$root" -B "$build" >/dev/null # picks up newly added shot files
fi
# Quiet when it builds; the compiler's messages when it does not.
if ! log="$(cmake --build "$build" --target screenshots 2>&1)"; then
  printf '%s\n' "$log" >&2
  echo "screenshots: the screenshot program did not build" >&2
  exit 1
fi

# Settings of their own, so the pictures never depend on (or change) the user's.
settings="$(mktemp -d)"
trap 'rm -rf "$settings"' EXIT
export XDG_CONFIG_HOME="$settings" XDG_STATE_HOME="$settings/state" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0

for scale in 1 2; do
  suffix=""
  [ "$scale" = 2 ] && suffix="@2x"
  QT_SCALE_FACTOR="$scale" QM_SHOT_SUFFIX="$suffix" \
    xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/screenshots" "$out" "$@"
done
