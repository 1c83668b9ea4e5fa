#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The tests that need
# an X server start their own Xvfb, those that need Wayland their own headless
# sway (and session bus); the widget tests run on Qt's offscreen platform. The
# Debian package is made and checked too. The Windows program is built with
# mingw-w64 and tested under Wine: its own tests in build-windows/, and the
# end-to-end ones (kaplo.exe on a private Xvfb) and its installer's (under
# Wine's msiexec) with the Linux tests.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}" "${KAPLO_PACKAGE_TOOLS[@]}" "${KAPLO_WINDOWS_PACKAGES[@]}" wixl
kaplo_build_windows
kaplo_build
cd "$KAPLO_ROOT/build"
# The tests make what they need first: the Debian package (cpack) and the
# Windows build's installer.
# The package's test may install it (and remove it again) here.
export KAPLO_TEST_INSTALL_PACKAGE=yes
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
echo "The Windows program's own tests, under Wine:"
(cd "$KAPLO_ROOT/build-windows" && ctest --output-on-failure "$@") || status=$?
exit "$status"
