#!/usr/bin/env bash
# Brings the Windows build the tests run under Wine up to date: kaplo.exe,
# its own test programs and its installer (scripts/package-windows.sh's
# steps, without installing anything). Where the cross compiler or Wine is
# missing there is nothing to build, and the Windows tests say why they skip.
#   build_for_tests.sh WINDOWS_BUILD
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
KAPLO_WINDOWS_BUILD="$1"
for tool in x86_64-w64-mingw32-g++-posix wine; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/build-windows.sh installs it): the Windows tests skip"
    exit 0
  fi
done
kaplo_build_windows
# The installer of this version alone: one an earlier version left goes.
rm -f "$KAPLO_WINDOWS_BUILD"/kaplo-*-x64.msi
cmake --build "$KAPLO_WINDOWS_BUILD" --target msi
