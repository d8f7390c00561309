#!/usr/bin/env bash
# Cross-builds the C and C++ libraries the Windows build links statically,
# from Debian 12's own source packages at pinned versions:
#
#   scripts/windows_deps.sh x64|x86
#
# They go to ${PELQUIN_WINDOWS_DEPS:-~/.cache/pelquin/windows-deps}/<arch>,
# outside every build tree, where cmake/mingw-*.cmake looks for them. A library
# already there at its pinned version, built by the same recipe and compiler,
# is left alone: a second run does nothing. scripts/windows_setup.sh installs
# the compilers and tools this needs.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

arch=${1:-}
case "$arch" in
  x64) triplet=x86_64-w64-mingw32 openssl_target=mingw64 toolchain=$repo/cmake/mingw-x86_64.cmake
       compiler_package=gcc-mingw-w64-x86-64-posix ;;
  x86) triplet=i686-w64-mingw32 openssl_target=mingw toolchain=$repo/cmake/mingw-i686.cmake
       compiler_package=gcc-mingw-w64-i686-posix ;;
  *) echo "usage: $0 x64|x86" >&2; exit 2 ;;
esac

# Debian 12's own versions, all from bookworm's main suite: the security
# suite's pool drops a version as soon as the next advisory replaces it, so a
# pin there stops working on a fresh machine. Bump these with Debian's point
# releases (`apt-cache showsrc NAME` with a deb-src entry lists what apt has).
libraries=(openssl libjpeg-turbo nghttp2 freetype pugixml)
declare -A pinned=(
  [openssl]=3.0.20-1~deb12u2
  [libjpeg-turbo]=1:2.1.5-2
  [nghttp2]=1.52.0-1+deb12u3
  [freetype]=2.12.1+dfsg-5+deb12u4
  [pugixml]=1.13-0.2
)
# Each bumped whenever its build function below changes what it produces.
declare -A recipe=([openssl]=2 [libjpeg-turbo]=1 [nghttp2]=2 [freetype]=1 [pugixml]=1)

root=${PELQUIN_WINDOWS_DEPS:-$HOME/.cache/pelquin/windows-deps}
prefix=$root/$arch
# The toolchain file finds the cache through the same variable.
export PELQUIN_WINDOWS_DEPS=$root
jobs=${JOBS:-2}
if ((jobs > 2)); then jobs=2; fi   # the build machines' two cores are shared
say() { echo "windows-deps $arch: $*"; }

mkdir -p "$prefix/stamps" "$root/sources" "$root/logs"
# One run per architecture at a time; x64 and x86 may build side by side.
exec 9>"$root/.$arch.lock"
flock 9

compiler=$(dpkg-query -W -f='${Version}' "$compiler_package" 2>/dev/null || true)
if [ -z "$compiler" ]; then
  echo "windows-deps: $compiler_package is missing: run scripts/windows_setup.sh" >&2
  exit 1
fi
stamp_line() { echo "$1 ${pinned[$1]} recipe=${recipe[$1]} $compiler_package=$compiler"; }

# Header-only libraries from Debian's own packages serve every target. Each
# gets a folder holding nothing but a link to its headers, since handing the
# cross compiler /usr/include itself would put glibc's headers before
# mingw-w64's.
link_headers() {
  local name=$1 package=$2
  if [ ! -d "/usr/include/$name" ]; then
    echo "windows-deps: /usr/include/$name is missing: install $package (scripts/setup.sh)" >&2
    exit 1
  fi
  mkdir -p "$prefix/host-headers/$name"
  ln -sfn "/usr/include/$name" "$prefix/host-headers/$name/$name"
}
link_headers boost libboost1.81-dev
link_headers nlohmann nlohmann-json3-dev
# nlohmann_json's own package file points at /usr/include, so the cache has
# one of its own, for the headers' folder.
json_config=$prefix/share/cmake/nlohmann_json
if [ ! -f "$json_config/nlohmann_jsonConfig.cmake" ]; then
  mkdir -p "$json_config"
  cp /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake "$json_config/"
  cat >"$json_config/nlohmann_jsonConfig.cmake" <<'EOF'
# Debian's header-only JSON library, through the cache's headers folder.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  get_filename_component(_json_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_json_prefix}/host-headers/nlohmann")
  unset(_json_prefix)
endif()
EOF
fi

write_versions() {
  for lib in "${libraries[@]}"; do stamp_line "$lib"; done >"$prefix/versions.txt"
}

todo=()
for lib in "${libraries[@]}"; do
  if [ "$(cat "$prefix/stamps/$lib" 2>/dev/null)" = "$(stamp_line "$lib")" ]; then
    say "$lib ${pinned[$lib]} cached"
  else
    todo+=("$lib")
  fi
done
if ((${#todo[@]} == 0)); then
  write_versions
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pelquin-windows-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT

# apt-get source through a private deb-src list and private package lists:
# the machine's own apt configuration and state are never touched.
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/none"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -qq
)
# As root apt would hand downloads to its _apt user, who cannot write into a
# private temporary folder.
if [ "$(id -u)" = 0 ]; then apt_options+=(-o APT::Sandbox::User=root); fi
apt_ready=false
prepare_apt() {
  if "$apt_ready"; then return; fi
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/none"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
  apt-get "${apt_options[@]}" update
  apt_ready=true
}

# The source package's files, downloaded once for both architectures and
# checked by apt against Debian's signed index.
fetch_source() {
  local lib=$1 version=${pinned[$1]}
  local dsc="$root/sources/${lib}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    prepare_apt
    local offered
    offered=$(apt-cache "${apt_options[@]}" showsrc --only-source "$lib" | awk '$1 == "Version:" { print $2 }')
    if ! grep -qxF "$version" <<<"$offered"; then
      echo "windows-deps: Debian no longer offers $lib $version; pin one of:" $offered >&2
      exit 1
    fi
    mkdir -p "$work/download/$lib"
    (cd "$work/download/$lib" && apt-get "${apt_options[@]}" source --download-only "$lib=$version")
    mv "$work/download/$lib"/* "$root/sources/"
  fi
}

# Debian's patches applied, as Debian builds it.
unpack_source() {
  local lib=$1 version=${pinned[$1]}
  mkdir -p "$work/src"
  dpkg-source -x "$root/sources/${lib}_${version#*:}.dsc" "$work/src/$lib"
}

cmake_build() {
  local lib=$1
  shift
  # Absolute folders, from inside the work folder: libjpeg-turbo turns a
  # relative CMAKE_INSTALL_LIBDIR into one under the current folder.
  cd "$work"
  cmake -S "$work/src/$lib" -B "$work/build/$lib" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
        -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work/build/$lib" -j "$jobs"
  cmake --install "$work/build/$lib"
}

build_openssl() {
  cd "$work/src/openssl"
  if [ "$arch" = x86 ]; then
    # Debian's pic.patch makes the 32-bit assembly reach functions through
    # an ELF GOT and PLT, which a PE object cannot express; the upstream
    # assembly is right for Windows.
    patch -R -p1 <debian/patches/pic.patch
  fi
  # The posix compiler by name; Configure puts the cross prefix before it.
  CC=gcc-posix ./Configure "$openssl_target" --cross-compile-prefix="$triplet-" \
    --prefix="$prefix" --libdir=lib no-shared no-tests
  # The folders libcrypto reads openssl.cnf, engines and providers from.
  # Left to Configure they would be this cache's path, which Windows reads as
  # \root\.cache\... on the current drive: a folder any user may create, and
  # an openssl.cnf planted there could make the service load any DLL.
  # Program Files is writable by administrators only. Configure takes no
  # Windows path, so they are given to make.
  local folders=(
    "OPENSSLDIR=C:/Program Files/Common Files/SSL"
    "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
    "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules"
  )
  make -j "$jobs" build_libs "${folders[@]}"
  make install_dev "${folders[@]}"
}

build_libjpeg-turbo() {
  # The SIMD code needs nasm; fail rather than quietly build the slow C path.
  cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
              -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON
}

build_nghttp2() {
  # mingw-w64 has both clock_gettime and GetTickCount64, and with both this
  # release's nghttp2_time.c calls a fallback it never defined (time_now_sec).
  # GetTickCount64 is Windows' own monotonic clock.
  cmake_build nghttp2 -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
              -DENABLE_DOC=OFF -DBUILD_TESTING=OFF -DHAVE_CLOCK_GETTIME=
  # nghttp2.h declares its functions dllimport unless told the library is
  # static; its .pc file does not say so, so users of pkg-config would fail
  # to link.
  sed -i '/^Cflags:/{/NGHTTP2_STATICLIB/!s/$/ -DNGHTTP2_STATICLIB/}' "$prefix/lib/pkgconfig/libnghttp2.pc"
}

build_freetype() {
  # Outline fonts only: the card renderer needs no compressed, PNG or shaped
  # glyphs, and each of those would be one more library to cross-build.
  cmake_build freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
              -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_pugixml() {
  cmake_build pugixml -DPUGIXML_BUILD_TESTS=OFF
}

# Runs a step with its output in a log file, stopping the script with the
# log's end if the step fails. Never call it where its status is tested:
# bash then ignores set -e inside it, and a failing command would go unseen.
logged() {
  local log=$1 what=$2 status
  shift 2
  set +e
  (set -e; "$@") >"$log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    say "$what FAILED (log: $log)" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

fetch_all() { for lib in "${todo[@]}"; do fetch_source "$lib"; done; }
logged "$root/logs/$arch-fetch.log" "fetching sources" fetch_all

build() { unpack_source "$1"; "build_$1"; }
for lib in "${todo[@]}"; do
  start=$(date +%s)
  rm -f "$prefix/stamps/$lib"
  logged "$root/logs/$arch-$lib.log" "$lib ${pinned[$lib]}" build "$lib"
  rm -rf "$work/src/$lib" "$work/build/$lib"
  stamp_line "$lib" >"$prefix/stamps/$lib"
  say "$lib ${pinned[$lib]} built in $(($(date +%s) - start)) s"
done

write_versions
