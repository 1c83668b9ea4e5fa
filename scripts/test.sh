#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The tests that need
# an X server start their own Xvfb, those that need Wayland their own headless
# sway (and session bus); the widget tests run on Qt's offscreen platform. The
# Debian package is made and checked too.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}" "${KAPLO_PACKAGE_TOOLS[@]}"
kaplo_build
cd "$KAPLO_ROOT/build"
# The package the tests install and check.
cpack -G DEB >/dev/null
ctest --output-on-failure -j "$(nproc)" "$@"
