#!/usr/bin/env bash
# kaplo.exe as shipped: 64-bit, importing only the system's own DLLs, with
# its manifest (per-monitor DPI v2, Common Controls 6, asInvoker), its
# version resource and its icon.
#   check_exe.sh KAPLO.EXE OBJDUMP VERSION
set -euo pipefail
exe="$1"
objdump="$2"
version="$3"
fail() { echo "check_exe: $*" >&2; exit 1; }
"$objdump" -f "$exe" | grep -q "file format pei-x86-64" || fail "not a 64-bit Windows program"
imports="$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort)"
# Only DLLs that are KnownDLLs, which Windows always takes from its own
# folder; the others are loaded at run time from there.
allowed="GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL"
for dll in $imports; do
  case " $allowed " in *" $dll "*) ;; *) fail "imports $dll, which is not one of the KnownDLLs" ;; esac
done
echo "imports: $(echo $imports)"
grep -qw SetDefaultDllDirectories <<<"$("$objdump" -p "$exe")" ||
  fail "does not set the DLL search to the system's folder"
for part in "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2" \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
            'requestedExecutionLevel level="asInvoker"'; do
  grep -aqF "$part" "$exe" || fail "the manifest lacks $part"
done
strings -el "$exe" | grep -qx "FileVersion" || fail "no version resource"
# Kaplo's version in the four numbers Windows writes, and as major.minor for
# the product; the manifest's identity the same four numbers.
strings -el "$exe" | grep -qx "$version.0" || fail "the version resource lacks $version.0"
strings -n 3 -el "$exe" | grep -qx "${version%.*}" || fail "the version resource lacks ${version%.*}"
grep -aqF "name=\"org.kaplo.Kaplo\" version=\"$version.0\"" "$exe" ||
  fail "the manifest's identity lacks version $version.0"
# The resource types at the top of the resource directory: icons (3), the
# icon group (14), the version (16) and the manifest (24).
types="$("$objdump" -p "$exe" | sed -n '/Resource Directory section/,$p' |
         sed -n 's/^0[0-9a-f][0-9a-f]   Entry: ID: 0x\(0000[0-9a-f][0-9a-f]\).*/\1/p' | sort | tr '\n' ' ')"
[ "$types" = "000003 00000e 000010 000018 " ] || fail "resource types are $types"
echo "kaplo.exe: icon, version and manifest present"
