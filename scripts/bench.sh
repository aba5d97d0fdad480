#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release, Qt 6) and runs
# them; extra arguments go to the benchmark binary (e.g. --benchmark_filter=reader).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCSVPLAYLIST_BENCHMARKS=ON
cmake --build "$dir" --target csvplaylist-bench
"$dir/bench/csvplaylist-bench" --benchmark_counters_tabular=true "$@"
