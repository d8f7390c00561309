#!/usr/bin/env bash
# The Windows installers: both are built (scripts/windows_installer.sh), and
# the x64 one runs under Wine in a Wine prefix of its own (the x86 one
# cannot: these machines run no 32-bit code).
#
#   tests/windows_installer_test.sh [X64_FOLDER]
#
# X64_FOLDER defaults to build/windows-x64/pelquin (make windows). Without
# a Windows build a folder of dummy files named like the real ones stands in,
# for working on the installer alone: then pelquin-cert.exe cannot run, and
# the test checks that its failure leaves the installation whole instead of
# checking the trust it makes.
#
# Silent install: the files a real installation carries (no stand-ins) under
# Program Files, the Start-menu shortcut starting in the installation, the
# machine's Run value (an earlier version's in the user's hive gone), the Add/Remove Programs entry in the 64-bit registry, the
# user's data folder untouched, the authority in the user's Root store.
# Silent uninstall: all of it gone, the data folder and a maker's library
# left beside Pelquin.exe kept.
#
# Pelquin.exe itself is never started: the installer leaves starting it to
# the finish page, which a silent installation has not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY   # no dialog may wait for a click
wine=${WINE:-wine}
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

standins=(sdtapi.dll QorIDCardAPI.dll USBRead.dll WltRS.dll QorImage.dll ID_FprCap.dll ID_Fpr.dll
          pelquin-sim.exe AIFaceDemo)

folder=${1:-$root/build/windows-x64/pelquin}
if [ -z "${1:-}" ] && [ ! -f "$folder/Pelquin.exe" ]; then
  echo "windows-installer-test: no Windows build in $folder; dummy files stand in for it," \
       "and the certificate step is checked only for failing without harm"
  folder=$work/fake
  mkdir -p "$folder/AIFaceDemo" "$folder/vue/PelquinFrontEnd"
  cp -r "$root/asset" "$folder/asset"
  cp -r "$root/vue/PelquinFrontEnd/dist" "$folder/vue/PelquinFrontEnd/dist"
  cp "$root/packaging/icon/main.ico" "$folder/main.ico"
  for name in Pelquin.exe pelquin-cert.exe sdtapi.dll QorIDCardAPI.dll USBRead.dll WltRS.dll \
              QorImage.dll ID_FprCap.dll ID_Fpr.dll pelquin-sim.exe AIFaceDemo/AIFaceDemo.exe; do
    echo "dummy $name" > "$folder/$name"
  done
fi
folder=$(cd "$folder" && pwd)
# A real pelquin-cert.exe is a Windows program ("MZ"), a dummy is not.
real_cert=false
[ "$(head -c 2 "$folder/pelquin-cert.exe")" = MZ ] && real_cert=true

# ---- building ----
x86_folder=$root/build/windows-x86/pelquin
[ -f "$x86_folder/Pelquin.exe" ] || x86_folder=$folder   # makensis does not mind the files' architecture
bash "$root/scripts/windows_installer.sh" x64 "$folder" "$work/out" > /dev/null
bash "$root/scripts/windows_installer.sh" x86 "$x86_folder" "$work/out" > /dev/null
# The PE header's machine field: 8664 for x64, 014c for x86.
machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}
[ "$(machine "$work/out/Pelquin-setup-x64.exe")" = 8664 ] || fail "Pelquin-setup-x64.exe is not a 64-bit program"
[ "$(machine "$work/out/Pelquin-setup-x86.exe")" = 014c ] || fail "Pelquin-setup-x86.exe is not a 32-bit program"

# ---- a Wine prefix with a user who already has a data folder ----
"$wine" wineboot -i > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot"; }
appdata=$(winepath -u "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
data=$appdata/Morvenca
mkdir -p "$data"
printf '[Ports]\r\nwebapiPort: 18989\r\n' > "$data/config.ini"
echo yes > "$data/inited"
cp -r "$data" "$work/data-before"
program_files=$WINEPREFIX/drive_c/Program\ Files/Pelquin
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelquin.lnk"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
user_run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelquin'
uninstall_key_32='HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Pelquin'
root_store='HKCU\Software\Microsoft\SystemCertificates\Root\Certificates'
reg_value() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
has_key() { "$wine" reg query "$1" > /dev/null 2>&1; }
data_unchanged() {
  for file in config.ini inited; do
    cmp -s "$work/data-before/$file" "$data/$file" || fail "$1: the data folder's $file changed or went"
  done
}
# The working folder and target of a shell link (MS-SHLLINK): the header,
# the item list, the link information, then the counted strings.
shortcut_fields() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
flags = struct.unpack_from('<I', d, 20)[0]
pos = 76
if flags & 0x1:
    pos += 2 + struct.unpack_from('<H', d, pos)[0]
target = ''
if flags & 0x2:
    size, _, info_flags, _, base, _, suffix = struct.unpack_from('<7I', d, pos)
    text = lambda at: d[pos + at:d.index(b'\0', pos + at)].decode('latin-1')
    if info_flags & 1:
        target = text(base) + text(suffix)
    pos += size
strings = {}
for bit, name in ((0x4, 'name'), (0x8, 'relative'), (0x10, 'workdir'), (0x20, 'args'), (0x40, 'icon')):
    if flags & bit:
        count = struct.unpack_from('<H', d, pos)[0]
        width = 2 if flags & 0x80 else 1
        strings[name] = d[pos + 2:pos + 2 + count * width].decode('utf-16-le' if width == 2 else 'latin-1')
        pos += 2 + count * width
print('target=' + target)
print('workdir=' + strings.get('workdir', ''))
EOF
}

# An earlier version put its Run value into the installing user's hive.
"$wine" reg add "$user_run_key" /v Pelquin /d 'C:\old\Pelquin.exe' /f > /dev/null 2>&1 ||
  fail "could not set the earlier version's Run value"

# ---- silent install ----
timeout 300 "$wine" "$work/out/Pelquin-setup-x64.exe" /S || fail "silent install exited with $?"
wineserver -w

for file in Pelquin.exe pelquin-cert.exe main.ico stop.bat; do
  cmp -s "$folder/$file" "$program_files/$file" || fail "installed $file differs from the build's or is missing"
done
diff -r "$folder/asset" "$program_files/asset" > /dev/null || fail "asset\\ not installed as built"
diff -r "$folder/vue/PelquinFrontEnd/dist" "$program_files/vue/PelquinFrontEnd/dist" > /dev/null ||
  fail "vue\\PelquinFrontEnd\\dist\\ not installed as built"
[ -f "$program_files/uninstall.exe" ] || fail "no uninstall.exe"
[ -d "$program_files/logs" ] || fail "no logs\\ folder for the crash log"
for name in "${standins[@]}"; do
  [ ! -e "$program_files/$name" ] || fail "stand-in $name installed"
done

[ -f "$shortcut" ] || fail "no Start-menu shortcut"
shortcut_fields "$shortcut" > "$work/shortcut"
grep -qx 'target=C:\\Program Files\\Pelquin\\Pelquin.exe' "$work/shortcut" || fail "shortcut target: $(cat "$work/shortcut")"
grep -qx 'workdir=C:\\Program Files\\Pelquin' "$work/shortcut" || fail "shortcut Start in: $(cat "$work/shortcut")"

[ "$(reg_value "$run_key" Pelquin)" = '"C:\Program Files\Pelquin\Pelquin.exe"' ] ||
  fail "Run value: '$(reg_value "$run_key" Pelquin)'"
[ -z "$(reg_value "$user_run_key" Pelquin)" ] || fail "a Run value in the installing user's own hive"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = '"C:\Program Files\Pelquin\uninstall.exe" /S' ] ||
  fail "Add/Remove Programs entry: '$(reg_value "$uninstall_key" QuietUninstallString)'"
! has_key "$uninstall_key_32" || fail "the x64 installation is registered in the 32-bit registry view"
data_unchanged "install"

thumbprint=""
if $real_cert; then
  for file in pelquin-ca.crt pelquin-ca.key server.crt server.key; do
    [ -f "$data/$file" ] || fail "pelquin-cert install made no $file in the data folder"
  done
  thumbprint=$(openssl x509 -in "$data/pelquin-ca.crt" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
  has_key "$root_store\\$thumbprint" || fail "the authority $thumbprint is not in the user's Root store"
else
  echo "windows-installer-test: SKIP the certificate checks: pelquin-cert.exe is a dummy" \
       "(its failure still left the installation whole)"
fi

# ---- silent uninstall, with a maker's library beside Pelquin.exe ----
echo "maker's library" > "$program_files/sdtapi.dll"
# The uninstaller copies itself away and runs from there: wait for the
# prefix's last process.
timeout 300 "$wine" "$program_files/uninstall.exe" /S || fail "silent uninstall exited with $?"
timeout 300 wineserver -w

[ -d "$program_files" ] || fail "uninstall took the installation folder, with the maker's library in it"
left=$(cd "$program_files" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./sdtapi.dll " ] || fail "after uninstall the folder holds: $left"
[ ! -e "$shortcut" ] || fail "Start-menu shortcut left"
[ -z "$(reg_value "$run_key" Pelquin)" ] || fail "Run value left"
! has_key "$uninstall_key" || fail "Add/Remove Programs entry left"
data_unchanged "uninstall"
if $real_cert; then
  ! has_key "$root_store\\$thumbprint" || fail "the authority is still in the user's Root store"
  for file in pelquin-ca.crt pelquin-ca.key server.crt server.key; do
    [ ! -e "$data/$file" ] || fail "pelquin-cert uninstall left $file in the data folder"
  done
fi
echo "windows installer: x64 and x86 built; x64 installs and uninstalls silently under Wine" \
     "$($real_cert && echo "with trusted HTTPS" || echo "(certificate step not checked)")"
