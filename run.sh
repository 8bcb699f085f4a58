#!/usr/bin/env bash
# Installs what is missing, builds Quillmark (Release) and starts it; arguments pass through,
# so `./run.sh "cast.raw;cast.cal"` converts a raw file from the command line.
# `./run.sh --simulate Brillon-6` also starts the instrument simulator on a pseudo-terminal and
# names its link in QUILLMARK_EXTRA_PORTS, so the program lists it among the serial ports.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF >/dev/null
cmake --build "$build" --target quillmark instrument-sim -j"$(nproc)"

simulate=""
if [ "${1:-}" = "--simulate" ]; then
  simulate="${2:-Brillon-6}"
  shift 2 || shift $#
fi
if [ -n "$simulate" ]; then
  link="${TMPDIR:-/tmp}/quillmark-sim"
  "$build/bin/instrument-sim" --type "$simulate" --link "$link" &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  export QUILLMARK_EXTRA_PORTS="$link${QUILLMARK_EXTRA_PORTS:+:$QUILLMARK_EXTRA_PORTS}"
  echo "Simulated $simulate on $link"
fi
"$build/bin/quillmark" "$@"
