# Shared by run.sh and test.sh: installs what is missing (Debian 12), then
# configures and builds into build/. Sourced, not run.
set -euo pipefail

KAPLO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KAPLO_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-private-dev qt6-wayland libwayland-dev libwayland-bin wayland-protocols libsystemd-dev
  libx11-dev libxext-dev libxrandr-dev libxdamage-dev libjpeg62-turbo-dev libpng-dev libpipewire-0.3-dev libspa-0.2-dev
  xvfb xauth xdotool x11-xserver-utils imagemagick libjpeg-turbo-progs python3-pil
  fonts-dejavu-core fonts-liberation2
)
# What the tests add: a headless Wayland session with its virtual keyboard and
# the desktop portals, a private session bus, a stand-in portal's Python, a
# headless GNOME Shell, and a headless KWin with KDE's portal (whose dialog
# needs the QML modules even when it asks nothing) and its fake-input protocol;
# X11 window managers and compositors: mutter, picom, openbox, xcompmgr, marco,
# xfwm4; the accessibility bus and its client library, which read the window as
# a screen reader does.
KAPLO_TEST_PACKAGES=(
  sway swaybg grim wtype xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  pipewire pipewire-bin wireplumber dbus python3-dbus python3-gi bindfs strace
  gnome-shell xdg-desktop-portal-gnome libglib2.0-bin xwayland
  kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace qml-module-org-kde-kirigami2
  qml-module-qtquick-controls2 qml-module-qtquick-layouts plasma-wayland-protocols
  qml-module-org-kde-pipewire
  mutter picom openbox xcompmgr marco xfwm4
  at-spi2-core gir1.2-atspi-2.0
)

# What building the tests and benchmarks needs beyond the program: their
# libraries, and msitools' wixl for the Windows installer's test.
KAPLO_TEST_BUILD_PACKAGES=(libgtest-dev libbenchmark-dev wixl)

# What making and checking the Debian package needs.
KAPLO_PACKAGE_TOOLS=(dpkg-dev file lintian appstream desktop-file-utils man-db)

# Installs the packages named, or the program's own when none are.
kaplo_install() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${KAPLO_PACKAGES[@]}")
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures build/ with the tests and benchmarks (installing what they need
# to build), and builds the given targets (all when none are given).
kaplo_build() {
  kaplo_install "${KAPLO_TEST_BUILD_PACKAGES[@]}"
  kaplo_configure_and_build ON "$@"
}

# Configures build/ for the program alone, which needs nothing the tests,
# the benchmarks or the packaging use, and builds the given targets.
kaplo_build_program() {
  kaplo_configure_and_build OFF "$@"
}

kaplo_configure_and_build() {
  local with_tests="$1"
  shift
  # The tests of kaplo.exe take the Windows build the scripts make, build-windows/.
  cmake -S "$KAPLO_ROOT" -B "$KAPLO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING="$with_tests" -DKAPLO_BENCHMARKS="$with_tests" \
    -DKAPLO_WINDOWS_BUILD="$KAPLO_WINDOWS_BUILD" -DKAPLO_WINDOWS_JPEG="$KAPLO_WINDOWS_BUILD/libjpeg-turbo" >/dev/null
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$KAPLO_ROOT/build" -j "$(nproc)" "${targets[@]}"
}

# The Windows build: the cross compiler (posix threads), nasm for
# libjpeg-turbo's vector code, dpkg-dev to unpack its Debian source, GoogleTest's
# sources for the Windows tests, and Wine with its fonts to run them.
KAPLO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix nasm dpkg-dev cmake googletest
                        wine wine64 fonts-wine xvfb xauth xdotool imagemagick libjpeg-turbo-progs)
KAPLO_WINDOWS_BUILD="$KAPLO_ROOT/build-windows"

# The machine's own package sources (its mirror, suites and components) as
# source-package entries: each deb822 stanza of Types deb, and each one-line
# "deb" entry, with Types deb-src.
kaplo_source_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$(basename "$file")" != kaplo-deb-src.sources ] || continue
    awk 'function flush() { if (binary && enabled) { print stanza; print "" } stanza = ""; binary = 0; enabled = 1 }
         BEGIN { enabled = 1 }
         /^[ \t]*$/ { flush(); next }
         /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1; $0 = "Types: deb-src" }
         /^Enabled:[ \t]*no/ { enabled = 0 }
         { stanza = stanza (stanza == "" ? "" : "\n") $0 }
         END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && kaplo_one_line_as_stanzas <"$file"
  done
  return 0
}

# One-line binary entries ("deb [options] URI SUITE COMPONENT...") as deb822
# stanzas of Types deb-src.
kaplo_one_line_as_stanzas() {
  awk '$1 == "deb" && NF >= 3 {
         $1 = ""; $0 = $0
         options = ""
         if ($1 ~ /^\[/) { while ($1 !~ /\]$/) { options = options " " $1; $1 = ""; $0 = $0 }
                           options = options " " $1; $1 = ""; $0 = $0 }
         print "Types: deb-src"; print "URIs: " $1; print "Suites: " $2
         components = ""; for (i = 3; i <= NF; i++) components = components " " $i
         if (components != "") print "Components:" components
         if (options ~ /signed-by=/) { match(options, /signed-by=[^] ]*/)
           print "Signed-By: " substr(options, RSTART + 10, RLENGTH - 10) }
         print "" }'
}

# libjpeg-turbo for Windows, the very version the Linux build uses, from
# Debian's source package, built once into build-windows/libjpeg-turbo.
kaplo_windows_libjpeg() {
  local prefix="$KAPLO_WINDOWS_BUILD/libjpeg-turbo"
  [ -f "$prefix/lib/libjpeg.a" ] && return 0
  local version
  version="$(dpkg-query -W -f='${Source:Version}' libjpeg62-turbo 2>/dev/null || true)"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local sources=/etc/apt/sources.list.d/kaplo-deb-src.sources
  local entries
  entries="$(kaplo_source_entries)"
  if [ -z "$entries" ]; then
    echo "No Debian package source is configured (/etc/apt/sources.list*); the Windows build needs libjpeg-turbo's source from one." >&2
    return 1
  fi
  if [ "$(cat "$sources" 2>/dev/null)" != "$entries" ]; then
    printf '%s\n' "$entries" | $sudo tee "$sources" >/dev/null
    $sudo apt-get update -qq
  fi
  local work="$KAPLO_WINDOWS_BUILD/libjpeg-turbo-source"
  rm -rf "$work" && mkdir -p "$work"
  # apt downloads as its own user where that user may write: a folder of
  # its own, so that the download stays sandboxed.
  local download
  download="$(mktemp -d /tmp/kaplo-libjpeg-source.XXXXXX)"
  [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1 && chown _apt "$download"
  (cd "$download" && apt-get source -qq --download-only "libjpeg-turbo${version:+=$version}" >/dev/null &&
     dpkg-source -x --no-check ./*.dsc "$work/src" >/dev/null)
  rm -rf "$download"
  cmake -S "$work/src" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$KAPLO_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF >/dev/null
  cmake --build "$work/build" -j "$(nproc)" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
}

# Configures and builds the Windows program and its tests into build-windows/,
# libjpeg-turbo for Windows first.
kaplo_build_windows() {
  kaplo_windows_libjpeg
  kaplo_windows_configure_and_build "$KAPLO_WINDOWS_BUILD" "$KAPLO_WINDOWS_BUILD/libjpeg-turbo" "$@"
}

# Configures and builds the Windows program and its tests into the folder
# WINDOWS_BUILD with the libjpeg-turbo for Windows installed in JPEG_ROOT,
# with what cmake --build is given beside (all targets when nothing is). It
# installs nothing and writes nowhere else.
#   kaplo_windows_configure_and_build WINDOWS_BUILD JPEG_ROOT [BUILD OPTION...]
kaplo_windows_configure_and_build() {
  local build="$1" jpeg="$2"
  shift 2
  cmake -S "$KAPLO_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$KAPLO_ROOT/cmake/mingw-w64-x86_64.cmake" -DJPEG_ROOT="$jpeg" >/dev/null
  cmake --build "$build" -j "$(nproc)" "$@"
}
