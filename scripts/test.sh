#!/usr/bin/env bash
# Installs what is missing, then builds and tests with Qt 6 and with Qt 5.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
for qt in 6 5; do
    dir=build/test-qt$qt
    qt5=OFF
    [ "$qt" = 5 ] && qt5=ON
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSVPLAYLIST_QT5=$qt5 -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done
# Sanitizers, memcheck (on the Qt 6 build above) and the fuzz targets.
bash scripts/hardening.sh build/test-qt6
