#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hardening checks, each failing on its first finding:
#  1. the whole test suite built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (Qt 6, g++);
#  2. valgrind memcheck on the tests of the entry record's ownership, the
#     reader and writer, the other formats' readers and writers and their
#     round trips, the loading of the plugin, the host's loader and the fuzz
#     inputs;
#  3. every fuzz target under libFuzzer (clang) for a bounded time, side by
#     side (scripts/fuzz.sh);
#  4. the tests of the code that runs on several threads (the reader's
#     lookups, the command line's saves, the tag source) under
#     ThreadSanitizer.
#
# Usage: scripts/hardening.sh [QT6-BUILD]
# QT6-BUILD is a plain Qt 6 build of the tests to use for the memory check;
# without it one is made. Builds go to $HARDENING_BUILD_ROOT (build/hardening
# by default); each fuzz target runs $FUZZ_SECONDS seconds (30 by default)
# through scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# Every fuzz target has a folder of committed inputs.
fuzz_targets=()
for corpus in tests/fuzz/corpus/*/; do
    corpus=${corpus%/}
    fuzz_targets+=("${corpus##*/}")
done
root=${HARDENING_BUILD_ROOT:-build/hardening}
seconds=${FUZZ_SECONDS:-30}
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
memcheck_build=${1:-}
# The other formats' tests: each reader and writer, and the round trips.
format_tests=(tst_m3uplaylistformat tst_plsplaylistformat tst_xspfplaylistformat tst_formatroundtrip)
passed=0 # checks done; the first that fails ends the script
bash scripts/install-deps.sh test
mkdir -p "$root"
root=$(cd "$root" && pwd)

echo "== sanitizers: the test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$root/asan
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSVPLAYLIST_SANITIZE=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$asan"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
asan_options=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
asan_options+=:check_initialization_order=1:strict_init_order=1
ASAN_OPTIONS=$asan_options ctest --test-dir "$asan" --output-on-failure -E '^pluginloading$'
passed=$((passed + 1))
# This test leaves a plugin object alive after an unload on purpose: its
# suppression needs full stacks, so it runs on its own.
ASAN_OPTIONS=$asan_options:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions=$repo/tests/suppressions/lsan.supp \
    ctest --test-dir "$asan" --output-on-failure -R '^pluginloading$'
passed=$((passed + 1))

echo "== memcheck: the entry record's ownership, the readers, the writers, loading, the loader and the fuzz inputs"
if [ -z "$memcheck_build" ]; then
    memcheck_build=$root/memcheck
    cmake -S . -B "$memcheck_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "$memcheck_build" --target tst_mediafile tst_csvplaylistformat "${format_tests[@]}" \
        tst_pluginloading tst_hostabi tst_pluginloader fakeplugins "${fuzz_targets[@]/#/fuzz_}"
fi
memcheck=(valgrind --tool=memcheck --leak-check=full "--errors-for-leak-kinds=definite,indirect,possible"
    --error-exitcode=1 --num-callers=40 --suppressions="$repo/tests/suppressions/memcheck.supp")
check_memory() { # command...
    local name=${1##*/}
    local log=$root/memcheck-$name.log
    echo "-- $name"
    if ! "${memcheck[@]}" --log-file="$log" "$@" >/dev/null; then
        cat "$log"
        echo "memcheck found errors in $name" >&2
        exit 1
    fi
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$log" | sed 's/^==[0-9]*== /   /'
    passed=$((passed + 1))
}
tests=$memcheck_build/tests
check_memory "$tests/tst_mediafile"
check_memory "$tests/tst_csvplaylistformat"
for format_test in "${format_tests[@]}"; do
    check_memory "$tests/formats/$format_test"
done
check_memory "$tests/tst_pluginloading"
check_memory "$tests/abi/tst_hostabi"
check_memory "$tests/host/loader/tst_pluginloader"
for target in "${fuzz_targets[@]}"; do
    check_memory "$tests/fuzz/fuzz_$target" "$repo/tests/fuzz/corpus/$target"
done

echo "== fuzzing: each target for $seconds seconds, the targets side by side"
# scripts/fuzz.sh on a scratch corpus, so that each run starts from the
# committed seeds alone; it fails when any target finds a fault.
rm -rf "$root/fuzz-corpus"
ASAN_OPTIONS=$asan_options FUZZ_BUILD_DIR=$root/fuzz FUZZ_CORPUS_ROOT=$root/fuzz-corpus \
    bash scripts/fuzz.sh "$seconds"
passed=$((passed + ${#fuzz_targets[@]}))
echo "== ThreadSanitizer: the reader's lookups, the command line's saves and the tag source"
tsan=$root/tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSVPLAYLIST_SANITIZE_THREAD=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$tsan"
tsan_run=()
# This toolchain's ThreadSanitizer cannot place its shadow memory when the
# kernel randomises more address bits than 28: run without randomisation.
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    tsan_run=(setarch "$(uname -m)" -R)
fi
# A case that is not built yet is left out by the pattern, not failed. The
# command-line test starts the host while a thread of its own swaps files;
# the child only execs the host, which runs under ThreadSanitizer itself, so
# the check for threads started after such a fork is off.
TSAN_OPTIONS=halt_on_error=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$repo/tests/suppressions/tsan.supp \
    "${tsan_run[@]}" ctest --test-dir "$tsan" --output-on-failure \
    -R '^(csvplaylistformat|commandline(-[a-z]+)?|tagsource)$'
passed=$((passed + 1))

echo "hardening: $passed passed, 0 failed"
