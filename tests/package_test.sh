#!/usr/bin/env bash
# The Debian packages of this build: built by scripts/package.sh, checked
# by lintian (no errors), installed into a temporary root with dpkg, their
# files and modes as they must be, removed again; a user's data folder in
# that root is never touched.
# Usage: tests/package_test.sh INSTALL_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# gzip, not xz: the sanitizer build's binaries are hundreds of megabytes,
# and xz spent most of this test's time on a loaded machine.
PELQUIN_DEB_COMPRESSION=gzip bash "$here/../scripts/package.sh" "$1" "$work/out" > "$work/built"
main=$(sed -n 1p "$work/built")
standins=$(sed -n 2p "$work/built")
[ -f "$main" ] && [ -f "$standins" ] || fail "packages not built"

lintian --tag-display-limit 0 "$main" "$standins" > "$work/lintian" 2>&1 || true
if grep -q '^E: ' "$work/lintian"; then cat "$work/lintian" >&2; fail "lintian errors"; fi

# A root with an empty dpkg database and a user's data folder in it.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/home/user/.local/share/Morvenca"
touch "$root/var/lib/dpkg/status"
printf '[Ports]\r\nwebapiPort: 18989\r\n' > "$root/home/user/.local/share/Morvenca/config.ini"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }; }
dpkg_root -i "$main" "$standins"

mode() { stat -c '%a' "$root/$1" 2>/dev/null || echo missing; }
check_mode() { [ "$(mode "$1")" = "$2" ] || fail "$1: mode $(mode "$1"), not $2"; }
check_mode opt/pelquin/Pelquin 755
check_mode opt/pelquin/pelquin-cert 755
check_mode opt/pelquin/pelquin-start 755
check_mode opt/pelquin/vue/PelquinFrontEnd/dist/index.html 644
check_mode etc/xdg/autostart/pelquin.desktop 644
check_mode usr/lib/systemd/user/pelquin.service 644
check_mode opt/pelquin/libPelquinDesktop.so 644
check_mode opt/pelquin/libsdtapi.so 644
check_mode opt/pelquin/libID_Fpr.so 644
check_mode opt/pelquin/pelquin-sim 755
check_mode opt/pelquin/AIFaceDemo/AIFaceDemo 755
[ "$(readlink "$root/usr/bin/pelquin-cert")" = /opt/pelquin/pelquin-cert ] || fail "usr/bin/pelquin-cert link"
grep -q '^Exec=/opt/pelquin/pelquin-start$' "$root/etc/xdg/autostart/pelquin.desktop" || fail "autostart Exec"
grep -q '^ExecStart=/opt/pelquin/pelquin-start$' "$root/usr/lib/systemd/user/pelquin.service" || fail "unit ExecStart"
# The service package carries none of the stand-ins: a real installation has
# only the makers' libraries.
if dpkg-deb -c "$main" | grep -v '/libPelquinDesktop\.so$' | grep -E '\.so$|pelquin-sim|AIFaceDemo' >&2; then
  fail "stand-ins in the service package"
fi
dpkg-deb -c "$standins" | grep -q libPelquinDesktop && fail "the desktop library in the stand-ins package"
# The desktop library's toolkit is a dependency of the service package.
dpkg-deb -f "$main" Depends | grep -q libgtk-3-0 || fail "no GTK in the service's Depends"
# No maintainer scripts: nothing runs as root at install or removal.
for script in preinst postinst prerm postrm; do
  [ ! -e "$root/var/lib/dpkg/info/pelquin.$script" ] || fail "unexpected maintainer script $script"
done
# The stand-ins package needs the service package, of the same version.
dpkg-deb -f "$standins" Depends | grep -q "pelquin (= $(dpkg-deb -f "$main" Version))" || fail "standins Depends"
dpkg-deb -f "$standins" Depends | grep -q libfreetype6 || fail "no FreeType in the stand-ins' Depends"

# The texts are Chinese: a CJK font comes with the service where apt installs
# recommended packages.
dpkg-deb -f "$main" Recommends | grep -q "fonts-wqy-microhei | fonts-noto-cjk" || fail "no CJK font recommended"

# Reinstalling (an upgrade to the same version) and removing both keep the user's data.
dpkg_root -i "$main" "$standins"
dpkg_root -r pelquin-standins pelquin
[ ! -e "$root/opt/pelquin/Pelquin" ] || fail "Pelquin left after removal"
[ ! -e "$root/opt/pelquin/libsdtapi.so" ] || fail "stand-ins left after removal"
grep -q 18989 "$root/home/user/.local/share/Morvenca/config.ini" || fail "the user's config.ini changed"
echo "packages: $(basename "$main") $(basename "$standins") install, check and remove cleanly"
