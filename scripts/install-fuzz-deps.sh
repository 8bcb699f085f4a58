#!/usr/bin/env bash
# Installs clang and libFuzzer for ./fuzz.sh when they are missing; ./test.sh does not need them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec "$here/install-deps.sh" fuzz-packages.txt
