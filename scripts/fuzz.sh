#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target under libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for SECONDS each, as many at once as
# scripts/parallelism.sh says (every core by default), and prints each
# target's executions and edges. Fails when a target finds a fault, and
# names the input that shows it.
#
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]    (300 s, every target)
#
# Each target <t> has its corpus kept between runs in $FUZZ_CORPUS_ROOT/<t>/
# (~/.cache/csvplaylist-fuzz by default): new inputs go to corpus/, faults
# to findings/, the last run's output to log. The committed seeds in
# tests/fuzz/corpus/<t>/ are only read; a dictionary tests/fuzz/fuzz_<t>.dict
# is used when present, and so are the libFuzzer options in
# tests/fuzz/fuzz_<t>.options, one a line (such as a target's longest
# input). The build is the preset fuzz, in build/fuzz;
# CMAKE_BUILD_PARALLEL_LEVEL caps the build's jobs and FUZZ_JOBS, or else
# CTEST_PARALLEL_LEVEL, the targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
usage() {
    echo "usage: scripts/fuzz.sh [SECONDS [TARGET...]]" >&2
    exit 2
}
seconds=${1:-300}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
shift $(($# > 0 ? 1 : 0))
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
build=$repo/build/fuzz
corpus_root=${FUZZ_CORPUS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/csvplaylist-fuzz}
# Halt on the first error, leaks included. No allocation stacks: recording
# one for every allocation costs a quarter of the rate; a finding replayed
# by hand has them. Settings given in ASAN_OPTIONS win.
export ASAN_OPTIONS=malloc_context_size=0:${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# The targets' scratch folders, and the settings file that the title target
# rewrites, cost nothing on a memory file system.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

# Every target has a folder of committed inputs.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for corpus in tests/fuzz/corpus/*/; do
        corpus=${corpus%/}
        targets+=("${corpus##*/}")
    done
fi
for target in "${targets[@]}"; do
    if ! [ -d "tests/fuzz/corpus/$target" ]; then
        echo "fuzz: no target $target: there is no folder tests/fuzz/corpus/$target" >&2
        exit 2
    fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
mkdir -p "$corpus_root"
corpus_root=$(cd "$corpus_root" && pwd)

run_target() { # target; its exit status goes to <root>/<target>/status
    local target=$1
    local work=$corpus_root/$target
    local options=()
    if [ -f "$repo/tests/fuzz/fuzz_$target.dict" ]; then
        options=("-dict=$repo/tests/fuzz/fuzz_$target.dict")
    fi
    if [ -f "$repo/tests/fuzz/fuzz_$target.options" ]; then
        mapfile -t -O ${#options[@]} options < <(grep -v -e '^#' -e '^$' "$repo/tests/fuzz/fuzz_$target.options")
    fi
    mkdir -p "$work/corpus" "$work/findings"
    # A unit slower than 10 s or larger than 2 GiB counts as a finding.
    local status=0
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "${options[@]}" -artifact_prefix="$work/findings/" \
        "$work/corpus" "$repo/tests/fuzz/corpus/$target" >"$work/log" 2>&1 || status=$?
    echo "$status" >"$work/status"
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $FUZZ_JOBS at once; corpora in $corpus_root"
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    rm -f "$corpus_root/$target/status"
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=0
printf '%-14s %12s %8s %6s %8s  %s\n' target executions exec/s edges corpus result
for target in "${targets[@]}"; do
    work=$corpus_root/$target
    log=$work/log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    edges=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -n 1)
    inputs=$(find "$work/corpus" -type f | wc -l)
    result="no finding"
    if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
        finding=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
        result="FOUND A FAULT: ${finding:-see $log}"
        failed=$((failed + 1))
    fi
    printf '%-14s %12s %8s %6s %8s  %s\n' "$target" "${runs:--}" "${rate:--}" "${edges:--}" "$inputs" "$result"
done
if [ "$failed" -gt 0 ]; then
    for target in "${targets[@]}"; do
        if [ "$(cat "$corpus_root/$target/status")" != 0 ]; then
            echo "== fuzz_$target: the end of $corpus_root/$target/log, stack frames left out" >&2
            grep -v '^ *#[0-9]' "$corpus_root/$target/log" | tail -n 30 >&2
        fi
    done
    echo "fuzz: $failed of ${#targets[@]} targets found a fault; replay one with" \
        "$build/tests/fuzz/fuzz_<target> <input>" >&2
    exit 1
fi
