#!/usr/bin/env bash
# Runs a test program under a real window manager, openbox on Xvfb, so that its windows are
# framed as on a desktop: the frame comes a moment after a window shows, as it does for the
# operator. Exits 77 (skipped) when Xvfb or openbox is not installed. The screen is 1600x1200
# unless QM_WM_SCREEN gives another (WIDTHxHEIGHTxDEPTH).
#   under-window-manager.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  echo "Skipped: xvfb-run or openbox is not installed."
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# openbox runs the program once it manages the screen, and ends when the program has. The
# program holds a lock while it runs: should openbox end first (its X server gone), the program
# is waited for, so that what it says and how it ended are its own.
{
  echo '#!/usr/bin/env bash'
  printf 'exec 9>%q\n' "$work/running"
  echo 'flock 9'
  printf 'cd %q\n' "$PWD"
  printf '%q ' "$@"
  printf '> %q 2>&1\n' "$work/output"
  echo "echo \$? > $(printf '%q' "$work/status")"
  echo 'openbox --exit'
} > "$work/inner.sh"
chmod +x "$work/inner.sh"
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
xvfb-run -a -s "-screen 0 ${QM_WM_SCREEN:-1600x1200x24}" openbox --startup "$work/inner.sh" >"$work/openbox.log" 2>&1 || true
[ -f "$work/running" ] && flock "$work/running" true
[ -f "$work/output" ] && cat "$work/output"
if [ ! -s "$work/status" ]; then
  echo "The program did not run under the window manager:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi
exit "$(cat "$work/status")"
