# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# How many jobs the scripts run at once, sourced by each of them so that one
# setting caps them all: every core unless the caller says otherwise.
#   CMAKE_BUILD_PARALLEL_LEVEL  compile and link jobs of every build
#   CTEST_PARALLEL_LEVEL        tests run at once
#   FUZZ_JOBS                   fuzz targets run at once (CTEST_PARALLEL_LEVEL
#                               by default: each is a test run of its own)
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cores}
export FUZZ_JOBS=${FUZZ_JOBS:-$CTEST_PARALLEL_LEVEL}
unset cores
for setting in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL FUZZ_JOBS; do
    if ! [[ ${!setting} =~ ^[1-9][0-9]*$ ]]; then
        echo "$setting=${!setting} is not a number of jobs (1 or more)" >&2
        exit 2
    fi
done
unset setting
