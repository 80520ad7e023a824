#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)
# into build/fuzz, writes their seed corpora with the project's own code, and runs each target
# for FUZZ_SECONDS seconds (60 by default). Fails when a target reports a finding; the input
# that caused it is kept under build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build/fuzz

missing=()
for pkg in clang-14 libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "fuzz: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja >/dev/null
cmake --build "$build"
"$build/make_seeds" "$build/corpus"

# The targets write their scratch files on a memory file system when there is one.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
export QUIVANE_FUZZ_TMP
QUIVANE_FUZZ_TMP="$(mktemp -d "$scratch_base/quivane-fuzz.XXXXXX")"
trap 'rm -rf "$QUIVANE_FUZZ_TMP"' EXIT

mkdir -p "$build/logs"
status=0
while read -r target; do
  mkdir -p "$build/findings/$target"
  log="$build/logs/$target.log"
  extra=()
  # The settings file may nest deeply; inputs of libFuzzer's default size cannot.
  [ "$target" = settings ] && extra=(-max_len=200000)
  if "$build/fuzz_$target" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz $target: FINDING (log $log, input in $build/findings/$target/)"
    grep -A25 -E '==== quivane fuzz finding|ERROR: |runtime error' "$log" | head -40 || true
    status=1
  fi
done <"$build/targets.txt"
exit $status
