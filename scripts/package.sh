#!/usr/bin/env bash
# Builds the Debian packages from an installed-layout folder:
#   pelquin           the service, pelquin-cert, the front end, the XDG
#                     autostart entry and the systemd user unit, in /opt/pelquin
#   pelquin-standins  the stand-in device libraries, the stand-in face program
#                     and pelquin-sim, for machines without the maker's libraries
# Usage: scripts/package.sh [INSTALL_DIR] [OUT_DIR]
#        (default build/release/pelquin, build/packages)
# PELQUIN_DEB_COMPRESSION: dpkg-deb's compressor (default xz; the package
# test uses gzip: its sanitizer build's binaries are hundreds of megabytes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
install_dir=$(cd "${1:-$root/build/release/pelquin}" && pwd)
out=${2:-$root/build/packages}
compression=${PELQUIN_DEB_COMPRESSION:-xz}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^project(Pelquin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-1
arch=$(dpkg --print-architecture)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
debian=$root/packaging/debian

# Files a package shares: its documentation and lintian overrides.
common() {
  local dir=$1 name=$2
  install -d "$dir/usr/share/doc/$name" "$dir/usr/share/lintian/overrides"
  install -m 0644 "$debian/copyright" "$dir/usr/share/doc/$name/copyright"
  gzip -9n < "$debian/changelog" > "$dir/usr/share/doc/$name/changelog.Debian.gz"
  chmod 0644 "$dir/usr/share/doc/$name/changelog.Debian.gz"
  install -m 0644 "$debian/$name.lintian-overrides" "$dir/usr/share/lintian/overrides/$name"
}

# The library packages the binaries need, as dpkg-shlibdeps finds them.
depends_of() {
  (cd "$stage" && mkdir -p debian && printf 'Source: pelquin\n\nPackage: pelquin\nArchitecture: any\n' > debian/control &&
   dpkg-shlibdeps -O --ignore-missing-info -e"$@" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
}

control() {
  local dir=$1 name=$2 depends=$3 description=$4
  install -d "$dir/DEBIAN"
  {
    echo "Package: $name"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: Pelquin developers <pelquin@example.invalid>"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$dir" | cut -f1)"
    echo "Depends: $depends"
    # Every text of the log window, the tray menu and the message boxes is
    # Chinese: without a CJK font they show as empty boxes.
    [ "$name" = pelquin ] && echo "Recommends: libnss3-tools, fonts-wqy-microhei | fonts-noto-cjk" &&
      echo "Suggests: pelquin-standins"
    echo "Section: misc"
    echo "Priority: optional"
    echo "Homepage: https://example.invalid/pelquin"
    echo "Description: $description"
  } > "$dir/DEBIAN/control"
}

# ---- pelquin ----
main=$stage/pelquin
install -d "$main/opt/pelquin/vue/PelquinFrontEnd" "$main/usr/bin" "$main/etc/xdg/autostart" \
           "$main/usr/lib/systemd/user"
install -m 0755 -s "$install_dir/Pelquin" "$install_dir/pelquin-cert" "$main/opt/pelquin/"
# The desktop presence (GTK), which the service loads only on a display.
install -m 0644 "$install_dir/libPelquinDesktop.so" "$main/opt/pelquin/"
strip --strip-unneeded "$main/opt/pelquin/libPelquinDesktop.so"
install -m 0755 "$debian/pelquin-start" "$main/opt/pelquin/pelquin-start"
cp -rL "$install_dir/vue/PelquinFrontEnd/dist" "$main/opt/pelquin/vue/PelquinFrontEnd/dist"
cp -rL "$install_dir/asset" "$main/opt/pelquin/asset"
install -m 0644 "$install_dir/main.ico" "$main/opt/pelquin/main.ico"
find "$main/opt/pelquin/vue" "$main/opt/pelquin/asset" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
ln -s /opt/pelquin/pelquin-cert "$main/usr/bin/pelquin-cert"
install -d "$main/usr/share/man/man1"
gzip -9n < "$debian/pelquin-cert.1" > "$main/usr/share/man/man1/pelquin-cert.1.gz"
chmod 0644 "$main/usr/share/man/man1/pelquin-cert.1.gz"
install -m 0644 "$debian/pelquin.desktop" "$main/etc/xdg/autostart/pelquin.desktop"
install -m 0644 "$debian/pelquin.service" "$main/usr/lib/systemd/user/pelquin.service"
common "$main" pelquin
install -d "$main/DEBIAN"
echo /etc/xdg/autostart/pelquin.desktop > "$main/DEBIAN/conffiles"
control "$main" pelquin "$(depends_of "$main/opt/pelquin/Pelquin" "$main/opt/pelquin/pelquin-cert" "$main/opt/pelquin/libPelquinDesktop.so")" \
  "local card-reader service for web pages
 Pelquin sits between a web page and the devices on a desk: an identity
 document reader, a contactless card field, a fingerprint scanner and a
 camera. Pages call its HTTP/HTTPS API or receive card reads over socket.io.
 pelquin-cert makes its HTTPS trusted by this user's browsers."
dpkg-deb --root-owner-group -Z"$compression" --build "$main" "$out/pelquin_${version}_${arch}.deb" >/dev/null

# ---- pelquin-standins ----
standins=$stage/pelquin-standins
install -d "$standins/opt/pelquin/AIFaceDemo"
for library in "$install_dir"/lib*.so; do
  [ "$(basename "$library")" = libPelquinDesktop.so ] && continue
  install -m 0644 "$library" "$standins/opt/pelquin/"
  strip --strip-unneeded "$standins/opt/pelquin/$(basename "$library")"
done
install -m 0755 -s "$install_dir/pelquin-sim" "$standins/opt/pelquin/pelquin-sim"
install -m 0755 -s "$install_dir/AIFaceDemo/AIFaceDemo" "$standins/opt/pelquin/AIFaceDemo/AIFaceDemo"
common "$standins" pelquin-standins
# The renderer loads FreeType at its first card face, which dpkg-shlibdeps
# cannot see.
control "$standins" pelquin-standins \
  "pelquin (= $version), libfreetype6, $(depends_of "$standins"/opt/pelquin/*.so "$standins/opt/pelquin/pelquin-sim" "$standins/opt/pelquin/AIFaceDemo/AIFaceDemo")" \
  "stand-in devices for Pelquin
 Stand-in reader, image, fingerprint libraries and face program that behave
 as the makers' do, driven with pelquin-sim, for trying Pelquin and testing
 pages without hardware. A real installation carries the makers' libraries
 instead."
dpkg-deb --root-owner-group -Z"$compression" --build "$standins" "$out/pelquin-standins_${version}_${arch}.deb" >/dev/null
echo "$out/pelquin_${version}_${arch}.deb"
echo "$out/pelquin-standins_${version}_${arch}.deb"
