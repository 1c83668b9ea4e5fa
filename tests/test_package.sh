#!/usr/bin/env bash
# The Debian package as a user gets it. "contents": its files, lintian and
# AppStream's checks. "installed": installed with apt-get, /usr/bin/kaplo
# runs and its --shot on an Xvfb of our own is the screen; then removed again
# (unless it was there before). Installing changes the machine, so that part
# runs only where KAPLO_TEST_INSTALL_PACKAGE=yes says it may (scripts/test.sh
# says so); elsewhere it says why and ends with the exit code ctest counts as
# a skip.
#   test_package.sh BUILD contents|installed
set -euo pipefail
deb=$(realpath "$(ls "$1"/kaplo_*_amd64.deb)")
part="$2"
if [ "$part" = installed ] && [ "${KAPLO_TEST_INSTALL_PACKAGE:-}" != yes ]; then
  echo "Skipped: installing the package changes the machine; KAPLO_TEST_INSTALL_PACKAGE=yes lets" \
    "this test install it and remove it again (scripts/test.sh does)"
  exit 77
fi
work=$(mktemp -d)
xvfb=""
installed_here=no
finish() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ "$installed_here" = yes ]; then
    apt-get -o DPkg::Lock::Timeout=600 remove -y -qq kaplo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap finish EXIT
failures=0
passes=0
check() {  # description, then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if [ "$part" = contents ]; then
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in ./usr/bin/kaplo ./usr/libexec/kaplo/kaplo-window \
    ./usr/share/applications/org.kaplo.Kaplo.desktop \
    ./usr/share/metainfo/org.kaplo.Kaplo.metainfo.xml ./usr/share/man/man1/kaplo.1.gz \
    ./usr/share/icons/hicolor/scalable/apps/org.kaplo.Kaplo.svg \
    ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/org.kaplo.Kaplo.png \
    ./usr/share/doc/kaplo/copyright; do
    check "the package holds $path" grep -qx "$path" <<<"$contents"
  done
  check "Depends computed from the program's libraries" \
    bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libqt6widgets6 (>= '"
  dpkg-deb -x "$deb" "$work/root"
  check "appstreamcli validates the metainfo" \
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.kaplo.Kaplo.metainfo.xml"
  check "lintian reports no errors" lintian --fail-on error "$deb"
  lintian --pedantic --info "$deb" >"$work/lintian.log" 2>&1 || true
  check "lintian --pedantic reports no hardening tag" bash -c "! grep -q hardening '$work/lintian.log'"
  desktop-file-validate "$work/root/usr/share/applications/org.kaplo.Kaplo.desktop" >"$work/desktop.log" 2>&1 || true
  check "desktop-file-validate has nothing to say of the desktop entry" test ! -s "$work/desktop.log"
  check "the desktop entry has one main category and keywords" bash -c \
    "grep -qx 'Categories=Graphics;2DGraphics;RasterGraphics;' '$work/root/usr/share/applications/org.kaplo.Kaplo.desktop' &&
     grep -q '^Keywords=screenshot;' '$work/root/usr/share/applications/org.kaplo.Kaplo.desktop'"
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$work/root/usr/share/man/man1/kaplo.1.gz" 2>"$work/man.log" >/dev/null || true
  check "the manual page renders without warnings" test ! -s "$work/man.log"
  for section in KEYS FILES ENVIRONMENT "EXIT STATUS" "SEE ALSO"; do
    check "the manual page has $section" bash -c "zcat '$work/root/usr/share/man/man1/kaplo.1.gz' | grep -qx '.SH $section'"
  done
  check "Recommends names the portals and PipeWire" \
    bash -c "dpkg-deb -f '$deb' Recommends | grep -q 'xdg-desktop-portal' && dpkg-deb -f '$deb' Recommends | grep -q pipewire"
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
fi

# The machine has one package database: another run of this test at once
# (another tree's) would install or remove kaplo under this one's checks.
# From the install to the removal the installed program is this run's alone,
# under a lock of the machine's, held until the script ends; another
# installer holding the database meanwhile is waited for.
exec 8>/var/lock/kaplo-package-test.lock
flock 8
dpkg-query -W -f='${Status}' kaplo 2>/dev/null | grep -q "install ok installed" || installed_here=yes
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
# One version, the build's, wherever it shows.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
check "the package's version is the build's ($version)" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "/usr/bin/kaplo --version" bash -c "/usr/bin/kaplo --version | grep -qx 'kaplo $version'"
check "the manual page, the metainfo and the changelog say $version" bash -c "
  zcat /usr/share/man/man1/kaplo.1.gz | head -1 | grep -qF '\"Kaplo $version\"' &&
  grep -qF '<release version=\"$version\"' /usr/share/metainfo/org.kaplo.Kaplo.metainfo.xml &&
  zcat /usr/share/doc/kaplo/changelog.gz | head -1 | grep -qF 'kaplo ($version) '"
# The window is the program installed in libexec, which kaplo becomes: with no
# display at all it says so and ends, rather than failing to start.
check "/usr/bin/kaplo finds its window program" bash -c \
  "env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/kaplo 2>&1 | grep -q 'kaplo: no display'"
# The desktop's ways are a module kaplo opens only for them: asked for the
# portal with no session bus, the installed program loads it and says why
# the portal cannot be reached.
check "/usr/bin/kaplo opens its desktop module" bash -c \
  "env -u WAYLAND_DISPLAY DISPLAY=:0 KAPLO_CAPTURE=portal DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
   /usr/bin/kaplo --shot 2>&1 | grep -q 'session bus'"
check "/usr/bin/kaplo alone loads no Wayland, D-Bus, PipeWire or PNG library" bash -c \
  "! ldd /usr/bin/kaplo | grep -E 'libwayland|libsystemd|libpipewire|libpng'"

Xvfb -displayfd 3 -screen 0 320x200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"
mkdir "$work/c"
shot=$(env -u WAYLAND_DISPLAY DISPLAY="$display" KAPLO_DRIVE_C="$work/c" /usr/bin/kaplo --shot)
DISPLAY="$display" import -window root "$work/root.png"
check "/usr/bin/kaplo --shot writes the screen" \
  bash -c "[ \"\$(compare -metric AE '$shot' '$work/root.png' null: 2>&1)\" = 0 ]"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
