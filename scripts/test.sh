#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The tests that need
# an X server start their own Xvfb, those that need Wayland their own headless
# sway (and session bus); the widget tests run on Qt's offscreen platform.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_install "${KAPLO_TEST_PACKAGES[@]}"
kaplo_build
cd "$KAPLO_ROOT/build"
ctest --output-on-failure -j "$(nproc)" "$@"
