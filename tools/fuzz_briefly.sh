#!/usr/bin/env bash
# Runs every libFuzzer target of a build (WW_BUILD_FUZZERS=ON) on a copy
# of its committed corpus: every input once (the replay), then fuzzing from
# there for a bounded time; a few targets at a time. Reports each target's
# executions and coverage. Fails when any target
# finds a crash or a broken oracle, and shows its report; the input that
# did it is left in <build>/fuzz-run/<name>/.
#   usage: tools/fuzz_briefly.sh BUILD_DIR
#   WW_FUZZ_SECONDS  seconds for each target (default 20)
#   WW_JOBS          targets at a time (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: tools/fuzz_briefly.sh BUILD_DIR}
seconds=${WW_FUZZ_SECONDS:-20}
jobs=${WW_JOBS:-2}
run_dir="$build/fuzz-run"

targets=()
for binary in "$build"/fuzz/*_fuzzer; do
  [[ -x $binary ]] && targets+=("$(basename "$binary" _fuzzer)")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz_briefly: no fuzz targets in $build/fuzz (configure with -DWW_BUILD_FUZZERS=ON)"
  exit 1
fi

rm -rf "$run_dir"
mkdir -p "$run_dir"

# One target: its log in <run_dir>/<name>/log, "ok" or "failed" in .../result.
# libFuzzer counts -max_total_time from its start, corpus included, so the
# corpus is first run alone (the replay), and the fuzzing run is given that
# time on top of its own.
fuzz_one() {
  local name=$1 dir="$run_dir/$1" start replay
  local options=(-max_len=4096 -rss_limit_mb=2048 -timeout=25 -artifact_prefix="$dir/")
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$name"/* "$dir/corpus/"
  start=$SECONDS
  if ! "$build/fuzz/${name}_fuzzer" -runs=0 "${options[@]}" "$dir/corpus" >"$dir/log" 2>&1; then
    echo failed >"$dir/result"
    return
  fi
  replay=$((SECONDS - start))
  echo "$replay" >"$dir/replay_seconds"
  if "$build/fuzz/${name}_fuzzer" -max_total_time=$((replay + seconds)) -print_final_stats=1 "${options[@]}" \
       "$dir/corpus" >>"$dir/log" 2>&1; then
    echo ok >"$dir/result"
  else
    echo failed >"$dir/result"
  fi
}
export -f fuzz_one
export build seconds run_dir

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}

passed=0
failed=0
for name in "${targets[@]}"; do
  dir="$run_dir/$name"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -n 1 || true)
  if [[ $(cat "$dir/result" 2>/dev/null) == ok ]]; then
    passed=$((passed + 1))
    echo "fuzz ${name}: corpus replayed in $(cat "$dir/replay_seconds")s, then ${runs:-?} runs, ${cov:-cov: ?}"
  else
    failed=$((failed + 1))
    echo "fuzz ${name}: FAILED; its report:"
    grep -v -E '^#[0-9]+\s' "$dir/log" | tail -n 60
    ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
