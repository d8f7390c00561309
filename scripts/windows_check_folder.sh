#!/usr/bin/env bash
# Checks a Windows build's installed folder before it is carried to a
# Windows machine:
#
#   scripts/windows_check_folder.sh x64|x86 FOLDER
#
# - every file an installed Pelquin needs is there, as a real file (a link
#   into the build machine means nothing on Windows);
# - every program and DLL is built for the architecture and imports only
#   DLLs that every Windows has, so no compiler runtime is missing there;
# - the stand-in DLLs export their functions under the plain names the
#   service resolves (a 32-bit stdcall name left decorated, "SDT_OpenPort@4",
#   is not found).
# Fails naming the file and what is wrong with it.
set -euo pipefail

arch=${1:-} folder=${2:-}
case "$arch" in
  x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
  x86) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  *) echo "usage: $0 x64|x86 FOLDER" >&2; exit 2 ;;
esac
[ -d "$folder" ] || { echo "windows-check: no folder $folder" >&2; exit 2; }

required=(
  Pelquin.exe pelquin-sim.exe
  sdtapi.dll QorIDCardAPI.dll USBRead.dll WltRS.dll QorImage.dll ID_FprCap.dll ID_Fpr.dll
  AIFaceDemo/AIFaceDemo.exe
  main.ico stop.bat asset/socket.io.js vue/PelquinFrontEnd/dist/index.html
)
standins=(sdtapi.dll QorIDCardAPI.dll USBRead.dll WltRS.dll QorImage.dll ID_FprCap.dll ID_Fpr.dll)

# DLLs that ship with Windows 7 and later (lower case).
system_dlls=(
  kernel32.dll user32.dll gdi32.dll shell32.dll advapi32.dll comctl32.dll comdlg32.dll
  ole32.dll oleaut32.dll shlwapi.dll uxtheme.dll imm32.dll winmm.dll version.dll
  ws2_32.dll mswsock.dll iphlpapi.dll bcrypt.dll crypt32.dll secur32.dll rpcrt4.dll
  setupapi.dll cfgmgr32.dll psapi.dll dbghelp.dll userenv.dll wtsapi32.dll ntdll.dll
  msvcrt.dll
)

problems=0
fail() { echo "windows-check $arch: $*" >&2; problems=$((problems + 1)); }

for file in "${required[@]}"; do
  [ -e "$folder/$file" ] || fail "$file is missing from $folder"
done
while IFS= read -r link; do
  fail "${link#"$folder"/} is a symbolic link, not a copy"
done < <(find "$folder" -type l)

is_system_dll() {
  local name=${1,,} known
  for known in "${system_dlls[@]}"; do [ "$name" = "$known" ] && return 0; done
  return 1
}

checked=0
while IFS= read -r binary; do
  name=${binary#"$folder"/}
  headers=$("$objdump" -p "$binary" 2>&1) || { fail "$name: objdump cannot read it"; continue; }
  grep -q "file format $format\$" <<<"$headers" || fail "$name is not $format"
  while read -r dll; do
    is_system_dll "$dll" || fail "$name imports $dll, which Windows does not have"
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  checked=$((checked + 1))
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)

for dll in "${standins[@]}"; do
  [ -f "$folder/$dll" ] || continue
  # The export table's name column: "[ n] Name" rows after "[Ordinal/Name Pointer] Table".
  exports=$("$objdump" -p "$folder/$dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p')
  [ -n "$exports" ] || fail "$dll exports nothing"
  while read -r symbol; do
    [[ "$symbol" == *@* ]] && fail "$dll exports the decorated name $symbol"
  done <<<"$exports"
done

# Pelquin.exe as Windows shows it: its icon, version information and
# manifest in the resources (types 3 and 14, 16, 24), large-address-aware
# on x86, and what the installer ships stripped, its symbols kept apart in
# ../symbols where addr2line finds main's file and line.
service_headers=$("$objdump" -p "$folder/Pelquin.exe" 2>/dev/null || true)
resource_types=$(sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\), .*/\1/p' <<<"$service_headers")
for type in 3:icon e:"icon group" 10:"version information" 18:manifest; do
  grep -qx "${type%%:*}" <<<"$resource_types" || fail "Pelquin.exe has no ${type#*:} resource"
done
manifest_bytes=$(python3 - "$folder/Pelquin.exe" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
start = data.find(b'<assembly')
print(data[start:data.find(b'</assembly>', start)].decode('utf-8', 'replace') if start >= 0 else '')
PY
)
for needed in 'PerMonitorV2' 'Microsoft.Windows.Common-Controls' 'level="asInvoker"' \
              '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'; do
  grep -qF "$needed" <<<"$manifest_bytes" || fail "Pelquin.exe's manifest lacks $needed"
done
if [ "$arch" = x86 ]; then
  grep -qi "large address aware" <<<"$service_headers" || fail "Pelquin.exe is not large-address-aware"
fi
symbols=$(dirname "$folder")/symbols
for program in Pelquin.exe pelquin-cert.exe; do
  sections=$("$objdump" -h "$folder/$program" 2>/dev/null || true)
  grep -q ' \.debug_' <<<"$sections" && fail "$program ships debug sections"
  grep -q ' \.gnu_debuglink' <<<"$sections" || fail "$program does not name its symbols file"
  [ -f "$symbols/$program.debug" ] || fail "no $symbols/$program.debug"
done
# 32-bit Windows names C functions with a leading underscore.
main_address=$("${objdump%objdump}nm" "$symbols/Pelquin.exe.debug" 2>/dev/null |
               awk '$3 == "main" || $3 == "_main" { print $1; exit }' || true)
where=$("${objdump%objdump}addr2line" -f -e "$symbols/Pelquin.exe.debug" "0x${main_address:-0}" 2>/dev/null | tr '\n' ' ' || true)
[[ "$where" == "main "*"main.cpp:"[0-9]* ]] || fail "addr2line does not place main in main.cpp: '$where'"

if ((problems)); then
  echo "windows-check $arch: $problems problem(s) in $folder" >&2
  exit 1
fi
echo "windows-check $arch: $folder is complete; $checked programs and DLLs import only system DLLs"
