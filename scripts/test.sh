#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The tests that need
# an X server start their own Xvfb; the widget tests run on Qt's offscreen
# platform.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_build
cd "$KAPLO_ROOT/build"
ctest --output-on-failure -j "$(nproc)" "$@"
