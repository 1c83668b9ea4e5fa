#!/usr/bin/env bash
# Kaplo's installer under Wine's msiexec, in a Wine prefix of its own: it
# installs for the user with no question asked, its Start menu shortcut
# starts Kaplo, the installed programs list Kaplo with version, publisher and
# icon, a newer version replaces the older one, and the uninstall removes
# the program, the shortcut and the entry.
#   test_installer.sh WINDOWS_BUILD PREFIX_SCRIPT WIXL
set -uo pipefail
build="$1"
prefix_script="$2"
wixl="$3"
# Where the Windows build or its installer could not be made (no cross
# compiler, Wine, libjpeg-turbo for Windows or wixl:
# tests/windows/build_for_tests.sh), the test skips, saying why.
if ! command -v wine >/dev/null; then
  echo "Wine is not installed (scripts/build-windows.sh installs it)"
  exit 77
fi
if ! command -v "$wixl" >/dev/null; then
  echo "wixl is not installed (Debian's package wixl; scripts/package-windows.sh installs it)"
  exit 77
fi
if ! ls "$build"/kaplo-*-x64.msi >/dev/null 2>&1; then
  echo "No installer in $build (scripts/package-windows.sh makes it)"
  exit 77
fi
work="$(mktemp -d /tmp/kaplo-installer-XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

number_file="$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
finish() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$number_file")"
bash "$prefix_script" "$WINEPREFIX" || { echo "no Wine prefix" >&2; exit 1; }

first="$(ls "$build"/kaplo-*-x64.msi | head -n1)"
[ -f "$first" ] || { echo "no installer in $build (scripts/package-windows.sh)" >&2; exit 1; }
first_version="$(basename "$first" | sed 's/^kaplo-\(.*\)-x64\.msi$/\1/')"
# The same installer one version on, made the way the build makes it.
second_version="${first_version%.*}.$(( ${first_version##*.} + 1 ))"
sed "s/Version=\"$first_version\"/Version=\"$second_version\"/" "$build/kaplo.wxs" >"$work/kaplo.wxs"
(cd "$build" && "$wixl" --arch x64 -o "$work/kaplo-$second_version-x64.msi" "$work/kaplo.wxs") 2>/dev/null ||
  { echo "wixl could not make the second version" >&2; exit 1; }
second="$work/kaplo-$second_version-x64.msi"

users="$WINEPREFIX/drive_c/users/$(whoami)"
program="$users/AppData/Local/Programs/Kaplo/kaplo.exe"
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kaplo.lnk"

# The installed programs' entries named Kaplo: "version|publisher|key" each.
entries() {
  for root in 'HKLM' 'HKCU'; do
    timeout 60 wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
  done | tr -d '\r' | awk '
    /^HKEY_/ { if (name == "Kaplo") print version "|" publisher "|" key; key = $0; name = version = publisher = "" }
    $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
    $1 == "DisplayVersion" { sub(/^ *DisplayVersion +REG_SZ +/, ""); version = $0 }
    $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); publisher = $0 }
    END { if (name == "Kaplo") print version "|" publisher "|" key }'
}

msiexec() { timeout 120 wine msiexec "$@" /qn </dev/null >/dev/null 2>&1; }

echo "Installing $first (per user, no questions)"
msiexec /i "$(winepath -w "$first")" || fail "msiexec /i ended with $?"
[ -f "$program" ] || fail "kaplo.exe is not in the user's local programs folder"
[ -f "$shortcut" ] || fail "no Start menu shortcut Kaplo"
mapfile -t found < <(entries)
[ ${#found[@]} -eq 1 ] || fail "${#found[@]} entries named Kaplo among the installed programs"
[ "${found[0]%%|*}" = "$first_version" ] || fail "the entry says version ${found[0]%%|*}"
publisher="$(cut -d'|' -f2 <<<"${found[0]}")"
[ "$publisher" = "Kaplo developers" ] || fail "the entry's publisher is '$publisher'"
product="$(cut -d'|' -f3 <<<"${found[0]}" | sed 's/.*\\//')"
ls "$users"/AppData/Roaming/Microsoft/Installer/"$product"/kaplo.ico >/dev/null 2>&1 ||
  fail "the entry has no icon"

echo "Starting Kaplo from its shortcut"
timeout 60 wine start /unix "$shortcut" </dev/null >/dev/null 2>&1 &
started=0
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Kaplo$' >/dev/null 2>&1 && { started=1; break; }
  sleep 0.2
done
[ "$started" -eq 1 ] || fail "the shortcut did not start Kaplo's window"
wineserver -k 2>/dev/null || true

echo "Installing $second over it"
msiexec /i "$(winepath -w "$second")" || fail "msiexec /i of the newer version ended with $?"
[ -f "$program" ] || fail "kaplo.exe is gone after the upgrade"
mapfile -t found < <(entries)
[ ${#found[@]} -eq 1 ] || fail "${#found[@]} entries named Kaplo after the upgrade"
[ "${found[0]%%|*}" = "$second_version" ] || fail "after the upgrade the entry says ${found[0]%%|*}"

echo "Uninstalling"
msiexec /x "$(winepath -w "$second")" || fail "msiexec /x ended with $?"
[ ! -e "$program" ] || fail "kaplo.exe is left"
[ ! -e "$(dirname "$program")" ] || fail "its folder is left"
[ ! -e "$shortcut" ] || fail "the shortcut is left"
mapfile -t found < <(entries)
[ ${#found[@]} -eq 0 ] || fail "the entry is left"
if timeout 60 wine reg query 'HKCU\Software\Kaplo' >/dev/null 2>&1; then fail "HKCU\\Software\\Kaplo is left"; fi

[ "$failures" -eq 0 ] && echo "installer: all well"
exit $(( failures > 0 ))
