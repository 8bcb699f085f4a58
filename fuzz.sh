#!/usr/bin/env bash
# Coverage-guided fuzzing of every fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer:  ./fuzz.sh [SECONDS per target, default 300] [TARGET...]
# (a target is named as its source without "_fuzz.cpp": records, calfile, ...; default all).
#
# Builds build/fuzz (the core library and the fuzz targets only), runs the targets side by side
# (as many at once as there are cores), then merges the inputs that reached new code into
# fuzz/corpus/<name>/. A target may carry libFuzzer options in fuzz/<name>.options ("key = value"
# lines, e.g. "max_len = 160") and a dictionary in fuzz/<name>.dict.
# Exits non-zero when a target crashed, leaked, hung or broke one of its own checks; the input
# that did it is kept in build/fuzz/findings/<name>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
run_seconds="${1:-300}"
if ! [[ "$run_seconds" =~ ^[0-9]+$ ]] || [ "$run_seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS per target] [TARGET...]" >&2
  exit 2
fi
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    names+=("$(basename "$src" _fuzz.cpp)")
  done
fi
for n in "${names[@]}"; do
  if [ ! -f "$root/fuzz/${n}_fuzz.cpp" ]; then
    echo "fuzz.sh: no fuzz target fuzz/${n}_fuzz.cpp" >&2
    exit 2
  fi
done

"$root/scripts/install-deps.sh"
"$root/scripts/install-fuzz-deps.sh"

cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [ -z "$cxx" ]; then
  echo "fuzz.sh: no clang++ found" >&2
  exit 2
fi
symbolizer="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"

build="$root/build/fuzz"
jobs="$(nproc)"
# -O1 keeps the runs fast while the stack traces of a finding stay readable; the Debug build
# type keeps Q_ASSERT and assert alive.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQM_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${names[@]/#/fuzz_}"

# The targets carry their own AddressSanitizer defaults (fuzz/sanitizer_options.cpp), so that a
# binary run by hand behaves as it does here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# The options of one target from fuzz/<name>.options and fuzz/<name>.dict, one per line.
target_options() {
  local n="$1" f="$root/fuzz/$1.options" key value
  if [ -f "$f" ]; then
    while IFS='=' read -r key value; do
      key="$(echo "$key" | tr -d '[:space:]')"
      value="$(echo "$value" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')"
      [[ -z "$key" || "$key" == \#* || "$key" == \[* ]] && continue
      echo "-$key=$value"
    done <"$f"
  fi
  [ -f "$root/fuzz/$n.dict" ] && echo "-dict=$root/fuzz/$n.dict"
  return 0
}

# One target's run: new inputs go to a scratch corpus first, so that only those that add
# coverage reach fuzz/corpus/<name>/ in the merge afterwards.
run_target() {
  local n="$1" dir="$build/run/$1"
  rm -rf "$dir"
  mkdir -p "$dir/new" "$build/findings/$n" "$root/fuzz/corpus/$n"
  mapfile -t opts < <(target_options "$n")
  local start end rc=0
  start="$(date +%s)"
  "$build/bin/fuzz_$n" "${opts[@]}" -max_total_time="$run_seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$n/" \
      "$dir/new" "$root/fuzz/corpus/$n" >"$dir/log.txt" 2>&1 || rc=$?
  end="$(date +%s)"
  echo "$((end - start))" >"$dir/seconds"
  echo "$rc" >"$dir/rc"
}

echo "Fuzzing ${#names[@]} targets for ${run_seconds} s each, up to $jobs at once"
for n in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$n" &
done
wait

# Merge serially: a merge runs every input of both folders through the target once. Only an
# input that reaches code the corpus never reached is kept (hit counts are not compared), so the
# committed corpora stay small.
for n in "${names[@]}"; do
  dir="$build/run/$n"
  mapfile -t opts < <(target_options "$n")
  before="$(find "$root/fuzz/corpus/$n" -type f | wc -l)"
  "$build/bin/fuzz_$n" "${opts[@]}" -merge=1 -use_counters=0 -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$n/" "$root/fuzz/corpus/$n" "$dir/new" \
      >"$dir/merge.txt" 2>&1 || echo "merge-failed" >"$dir/merge_failed"
  after="$(find "$root/fuzz/corpus/$n" -type f | wc -l)"
  echo "$((after - before))" >"$dir/added"
done

failed=0
printf '\n%-14s %8s %12s %9s %8s %8s %8s  %s\n' target seconds executions exec/s cov ft added result
for n in "${names[@]}"; do
  dir="$build/run/$n"
  log="$dir/log.txt"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  ft="$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  rc="$(cat "$dir/rc")"
  if [ "$rc" = 0 ] && ! grep -qE '^==[0-9]+==(ERROR|WARNING): |runtime error:' "$log"; then
    result=clean
  else
    failed=1
    finding="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)"
    kind="$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+( signal| leak| after [0-9]+ seconds)?|runtime error: .{0,80}' "$log" || true)"
    result="FOUND (${kind:-exit $rc}) input: ${finding:-none written}, log: $log"
  fi
  [ -f "$dir/merge_failed" ] && result="$result; merge failed, see $dir/merge.txt"
  printf '%-14s %8s %12s %9s %8s %8s %8s  %s\n' "$n" "$(cat "$dir/seconds")" "${execs:-?}" \
      "${rate:-?}" "${cov:-?}" "${ft:-?}" "$(cat "$dir/added")" "$result"
done
if [ "$failed" -ne 0 ]; then
  echo "A target found a fault; run its binary on the kept input to see it again:"
  echo "  build/fuzz/bin/fuzz_<target> build/fuzz/findings/<target>/<input>"
fi
exit "$failed"
