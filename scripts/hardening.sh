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
# without it the preset default is built. The other builds are the presets
# sanitize, fuzz and tsan (in build/<preset>); the memory check's logs and
# the fuzzing's scratch corpus go to build/hardening. Each fuzz target runs
# $FUZZ_SECONDS seconds (30 by default) through scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# Every fuzz target has a folder of committed inputs.
fuzz_targets=()
for corpus in tests/fuzz/corpus/*/; do
    corpus=${corpus%/}
    fuzz_targets+=("${corpus##*/}")
done
root=build/hardening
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
# The test preset sets the sanitizers' options.
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
passed=$((passed + 1))

echo "== memcheck: the entry record's ownership, the readers, the writers, loading, the loader and the fuzz inputs"
if [ -z "$memcheck_build" ]; then
    memcheck_build=build/default
    cmake --preset default
    cmake --build --preset default --target tst_mediafile tst_csvplaylistformat "${format_tests[@]}" \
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
asan_options=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
asan_options+=:check_initialization_order=1:strict_init_order=1
ASAN_OPTIONS=$asan_options FUZZ_CORPUS_ROOT=$root/fuzz-corpus bash scripts/fuzz.sh "$seconds"
passed=$((passed + ${#fuzz_targets[@]}))
echo "== ThreadSanitizer: the reader's lookups, the command line's saves and the tag source"
cmake --preset tsan
cmake --build --preset tsan
tsan_run=()
# This toolchain's ThreadSanitizer cannot place its shadow memory when the
# kernel randomises more address bits than 28: run without randomisation.
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    tsan_run=(setarch "$(uname -m)" -R)
fi
# The test preset runs the tests labelled threads. Its options turn off the
# check for threads started after a fork: the command-line tests start the
# host while a thread of their own swaps files, and the child only execs the
# host, which runs under ThreadSanitizer itself.
"${tsan_run[@]}" ctest --preset tsan
passed=$((passed + 1))

echo "hardening: $passed passed, 0 failed"
