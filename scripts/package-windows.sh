#!/usr/bin/env bash
# Builds Kaplo's Windows installer, build-windows/kaplo-<version>-x64.msi:
# kaplo.exe (scripts/build-windows.sh's build), then the installer by
# msitools' wixl.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install "${KAPLO_WINDOWS_PACKAGES[@]}" wixl
kaplo_build_windows --target msi
ls "$KAPLO_WINDOWS_BUILD"/kaplo-*-x64.msi
