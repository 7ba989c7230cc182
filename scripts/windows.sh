#!/usr/bin/env bash
# Cross-builds the Windows programs into build-win/ (or $ZT_WIN_BUILD_DIR)
# with Debian's MinGW-w64: zt-cli.exe, zt-meter-sim.exe, the tests that do
# not need Qt and, when Qt for MinGW is at hand, zt-configurator.exe.
#
# The libraries for MinGW come from the prebuilt kit in $ZT_WINDOWS_KIT
# (default ../shared/windows beside the repository) when it is there;
# otherwise pugixml, nlohmann-json, libxlsxwriter and GoogleTest are built
# from Debian's source packages (a deb-src line is added when missing) and
# zlib is Debian's libz-mingw-w64-dev. SQLite is always built from Debian's
# source package (the kit has none). Qt for MinGW is the cache of
# scripts/windows-qt.sh (the kit's, unpacked here when the kit is there, or
# one that script built from Debian's sources, about 25 minutes, run by
# hand once per machine); without it the window program is left out.
#
# Options: --no-install (do not install Debian packages), --deps-only,
# --no-gui (leave the window program out even when Qt is there).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
KIT="${ZT_WINDOWS_KIT:-$ROOT/../shared/windows}"
CACHE="${ZT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zt-configurator-windows}"
BUILD_DIR="${ZT_WIN_BUILD_DIR:-build-win}"
DEPS="$CACHE/deps"
QT="$CACHE/qt"
JOBS="${ZT_JOBS:-2}"
TRIPLET=x86_64-w64-mingw32

install=1
deps_only=0
gui=1
for a in "$@"; do
  case "$a" in
    --no-install) install=0 ;;
    --deps-only) deps_only=1 ;;
    --no-gui) gui=0 ;;
    *) echo "windows.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

apt_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

if [ $install -eq 1 ]; then
  scripts/setup.sh
  # The cross compiler, Wine for the tests, NSIS for the installer and Qt's
  # Russian translations (they do not depend on the platform); dpkg-dev and
  # tcl make SQLite's amalgamation from its Debian source; a font, the icon
  # converter and a virtual display for the package's window check.
  apt_install g++-mingw-w64-x86-64-posix wine64 wine nsis qt6-translations-l10n zip dpkg-dev tcl \
    fonts-dejavu-core librsvg2-bin xvfb
fi

mkdir -p "$CACHE"

# Unpacks an archive of the kit once per checksum.
unpack_kit() {
  local archive="$1" dest="$2"
  local sum
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$(cat "$dest/.kit-sha256" 2>/dev/null || true)" != "$sum" ]; then
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xzf "$archive" -C "$dest"
    # The pkg-config files name the folder the kit was built into.
    # (a prefix= line, or only absolute libdir= and includedir= lines).
    for pc in "$dest"/lib/pkgconfig/*.pc; do
      [ -f "$pc" ] || continue
      old=$(sed -n 's/^prefix=//p' "$pc")
      [ -n "$old" ] || old=$(sed -n 's|^libdir=\(.*\)/lib$|\1|p' "$pc")
      [ -n "$old" ] && sed -i "s|$old|$dest|g" "$pc"
    done
    echo "$sum" >"$dest/.kit-sha256"
  fi
}

# Builds one CMake project of a Debian source package into $DEPS.
build_source_package() {
  local package="$1"
  shift
  local work="$CACHE/src"
  mkdir -p "$work"
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null &&
      dpkg-source -x --skip-patches "$(ls "$work"/"${package}"_*.dsc | head -n 1)" >/dev/null)
    dir=$(find "$work" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  fi
  cmake -S "$dir" -B "$work/build-$package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DZT_MINGW_PREFIX="$DEPS" \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$work/build-$package" -j"$JOBS" >/dev/null
  cmake --install "$work/build-$package" >/dev/null
}

# Debian's source packages need a deb-src line; one is added when missing.
ensure_deb_src() {
  if grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ ||
     grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/; then
    return 0
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/zt-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq >/dev/null
}

# SQLite for the meters' history, which neither Debian nor the kit has for
# MinGW: the amalgamation made from Debian's source package (its own
# configure and tclsh) and compiled into a static library with a
# pkg-config file, beside the other libraries.
build_sqlite() {
  [ -f "$DEPS/lib/libsqlite3.a" ] && [ -f "$DEPS/lib/pkgconfig/sqlite3.pc" ] && return 0
  ensure_deb_src
  apt_install dpkg-dev tcl make gcc
  local work="$CACHE/src"
  mkdir -p "$work"
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "sqlite3-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$work" && apt-get source -qq --download-only sqlite3 >/dev/null 2>&1 &&
      dpkg-source -x "$(ls "$work"/sqlite3_*.dsc | head -n 1)" >/dev/null)
    dir=$(find "$work" -maxdepth 1 -type d -name "sqlite3-*" | head -n 1)
  fi
  if [ ! -f "$dir/sqlite3.c" ]; then
    (cd "$dir" && ./configure -q >/dev/null && make -s -j"$JOBS" sqlite3.c >/dev/null)
  fi
  local cc=(${TRIPLET}-gcc-posix)
  command -v ccache >/dev/null && cc=(ccache "${cc[@]}")
  mkdir -p "$DEPS/lib/pkgconfig" "$DEPS/include"
  "${cc[@]}" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$dir/sqlite3.c" -o "$work/sqlite3.o"
  rm -f "$DEPS/lib/libsqlite3.a"
  ${TRIPLET}-ar rcs "$DEPS/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$dir/sqlite3.h" "$dir/sqlite3ext.h" "$DEPS/include/"
  local version
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$dir/sqlite3.h")
  cat >"$DEPS/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$DEPS
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (static, for MinGW)
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}

if [ -f "$KIT/mingw64-deps.tar.gz" ]; then
  (cd "$KIT" && sha256sum --quiet -c SHA256SUMS)
  unpack_kit "$KIT/mingw64-deps.tar.gz" "$DEPS"
elif [ ! -f "$DEPS/.from-source" ]; then
  echo "No kit in $KIT: building the libraries for MinGW from Debian's sources"
  ensure_deb_src
  apt_install dpkg-dev libz-mingw-w64-dev
  mkdir -p "$DEPS/lib" "$DEPS/include"
  # Debian's zlib for MinGW lives in the cross sysroot; the prefix gets a copy
  # so that every library is found in one place.
  cp /usr/$TRIPLET/lib/libz.a "$DEPS/lib/"
  cp /usr/$TRIPLET/include/zlib.h /usr/$TRIPLET/include/zconf.h "$DEPS/include/"
  build_source_package pugixml
  build_source_package nlohmann-json3 -DJSON_BuildTests=OFF
  build_source_package libxlsxwriter -DUSE_SYSTEM_MINIZIP=OFF -DZLIB_ROOT="$DEPS"
  build_source_package googletest -Dgtest_disable_pthreads=OFF
  touch "$DEPS/.from-source"
fi
build_sqlite

qt_args=(-DZT_BUILD_GUI=OFF)
# Qt for MinGW: unpacked from the kit by scripts/windows-qt.sh, or built
# from Debian's sources by an earlier run of it.
if [ $gui -eq 1 ] && [ -f "$KIT/qt6.4.2-mingw64.tar.gz" ]; then
  scripts/windows-qt.sh --no-install >/dev/null
fi
if [ $gui -eq 1 ] && [ -f "$QT/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  qt_args=(-DZT_BUILD_GUI=ON -DZT_QT_PREFIX="$QT")
fi
[ $deps_only -eq 1 ] && exit 0

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The compiler cache beside the libraries (unless one is set), with paths
  # below the tree made relative: a clone elsewhere reuses what this
  # machine has compiled.
  export CCACHE_DIR="${CCACHE_DIR:-$CACHE/ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DZT_MINGW_PREFIX="$DEPS" \
  -DZT_BUILD_BENCH=OFF "${qt_args[@]}" "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
