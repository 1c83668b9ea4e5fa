#!/usr/bin/env bash
# Builds kaplo.exe for 64-bit Windows into build-windows/: installs the
# cross compiler (and, for the tests, Wine), builds libjpeg-turbo for Windows
# from Debian's source package once, then Kaplo and its Windows tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install "${KAPLO_WINDOWS_PACKAGES[@]}"
kaplo_build_windows
echo "Built $KAPLO_ROOT/build-windows/kaplo.exe"
