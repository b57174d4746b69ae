#!/usr/bin/env bash
# Runs the Windows logic tests under wine, headless, in a wine prefix of the build folder: once
# with the arguments the tests expect, once from a folder with a path beyond 260 characters.
# Exits 77 (skipped) when wine is not installed.
set -euo pipefail
folder="$1"
command -v wine >/dev/null || { echo "wine is not installed: skipped"; exit 77; }
export WINEPREFIX="$folder/wine-prefix" WINEDEBUG=-all WINEARCH=win64 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cd "$folder"
wine ./orvel_windows_tests.exe a "b c" é ""

deep="$folder/long-path"
for part in 1 2 3 4 5 6; do deep="$deep/a-folder-name-that-makes-the-path-long-enough-$part"; done
mkdir -p "$deep"
cp orvel_windows_tests.exe orvel_native_plugin.dll "$deep/"
wine "$deep/orvel_windows_tests.exe" --run-value-only
