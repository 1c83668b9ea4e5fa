#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package
# build/kaplo_VERSION_ARCH.deb (its Depends come from the libraries the
# program links, through dpkg-shlibdeps).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaplo_install
kaplo_install "${KAPLO_PACKAGE_TOOLS[@]}"
kaplo_build_program kaplo compressed_docs
cd "$KAPLO_ROOT/build"
cpack -G DEB >/dev/null
ls "$KAPLO_ROOT"/build/kaplo_*.deb
