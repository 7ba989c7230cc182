#!/usr/bin/env bash
# Qt 6 for MinGW (QtCore, Gui, Widgets, PrintSupport, Network with the
# Windows platform plugin) and QCustomPlot, into a cache folder outside the
# tree ($ZT_WINDOWS_CACHE/qt, default ~/.cache/zt-configurator-windows/qt)
# that scripts/windows.sh then builds the window program against. Made once
# per machine; a later run finds it and returns.
#
# With the prebuilt kit in $ZT_WINDOWS_KIT (default ../shared/windows beside
# the repository) its archive is unpacked. Without it, Qt is built from
# Debian's qtbase source package (about 25 minutes of one core) and
# QCustomPlot from Debian's qcustomplot source package. Debian's qtbase
# source lacks the tablet header the Windows platform plugin includes
# (wintab.h): tablet support is compiled out of that plugin and of the
# direct2d one, as in the kit.
#
# Options: --no-install (do not install Debian packages), --configure-only
# (stop after configuring Qt: a quick check that the build would start),
# --from-source (ignore the kit).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
KIT="${ZT_WINDOWS_KIT:-$ROOT/../shared/windows}"
CACHE="${ZT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zt-configurator-windows}"
QT="$CACHE/qt"
JOBS="${ZT_JOBS:-2}"
QT_KIT_ARCHIVE=qt6.4.2-mingw64.tar.gz

install=1
configure_only=0
from_source=0
for a in "$@"; do
  case "$a" in
    --no-install) install=0 ;;
    --configure-only) configure_only=1 ;;
    --from-source) from_source=1 ;;
    *) echo "windows-qt.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

apt_install() {
  [ $install -eq 1 ] || return 0
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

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

done_marker="$QT/.zt-qt-ready"

# 1. The kit: its archive, checked and unpacked once per checksum.
if [ $from_source -eq 0 ] && [ -f "$KIT/$QT_KIT_ARCHIVE" ]; then
  (cd "$KIT" && sha256sum --quiet -c SHA256SUMS)
  sum=$(sha256sum "$KIT/$QT_KIT_ARCHIVE" | cut -d' ' -f1)
  if [ "$(cat "$QT/.kit-sha256" 2>/dev/null || true)" != "$sum" ]; then
    rm -rf "$QT"
    mkdir -p "$QT"
    tar -xzf "$KIT/$QT_KIT_ARCHIVE" -C "$QT"
    echo "$sum" >"$QT/.kit-sha256"
    touch "$done_marker"
  fi
  echo "$QT"
  exit 0
fi

if [ -f "$done_marker" ] && [ $configure_only -eq 0 ]; then
  echo "$QT"
  exit 0
fi

# 2. From Debian's sources.
apt_install g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools
ensure_deb_src
SRC="$CACHE/src"
mkdir -p "$SRC"

source_dir() {
  local package="$1" pattern="$2" dir
  dir=$(find "$SRC" -maxdepth 1 -type d -name "$pattern" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$SRC" && apt-get source -qq --download-only "$package" >/dev/null 2>&1 &&
      dpkg-source -x "$(ls "$SRC"/"${package}"_*.dsc | head -n 1)" >/dev/null)
    dir=$(find "$SRC" -maxdepth 1 -type d -name "$pattern" | head -n 1)
  fi
  [ -n "$dir" ] || { echo "windows-qt.sh: no source of $package" >&2; exit 1; }
  echo "$dir"
}

qtbase=$(source_dir qt6-base 'qt6-base-*')

# No wintab.h in Debian's source: the tablet code of the Windows platform
# plugins is compiled out (their sources include it under
# QT_CONFIG(tabletevent), and their CMake files add the tablet support
# whenever that feature is on).
plugins="$qtbase/src/plugins/platforms"
for f in "$plugins/windows/qwindowscontext.cpp" "$plugins/windows/qwindowspointerhandler.cpp"; do
  sed -i 's|^#if QT_CONFIG(tabletevent)$|#if 0 /* no wintab.h */|' "$f"
done
for f in "$plugins/windows/CMakeLists.txt" "$plugins/direct2d/CMakeLists.txt"; do
  sed -i 's|CONDITION QT_FEATURE_tabletevent$|CONDITION QT_FEATURE_tabletevent AND EXISTS ${QtBase_SOURCE_DIR}/src/3rdparty/wintab|' "$f"
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
toolchain="$ROOT/cmake/mingw-w64-x86_64.cmake"
build="$SRC/build-qtbase"
cmake -G Ninja -S "$qtbase" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX="$QT" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_TESTS=FALSE \
  -DQT_BUILD_EXAMPLES=FALSE -DCMAKE_BUILD_TYPE=Release -DINPUT_opengl=no -DINPUT_dbus=no \
  -DINPUT_icu=no -DINPUT_sql=no -DINPUT_system_zlib=no -DINPUT_pcre=qt -DINPUT_libpng=qt \
  -DINPUT_libjpeg=qt -DINPUT_freetype=qt -DINPUT_harfbuzz=qt -DINPUT_doubleconversion=qt \
  "${launcher[@]}" >"$SRC/qtbase-configure.log"
echo "Qt configured in $build (log: $SRC/qtbase-configure.log)"
[ $configure_only -eq 1 ] && exit 0
cmake --build "$build" -j"$JOBS"
cmake --install "$build" >/dev/null

qcp=$(source_dir qcustomplot 'qcustomplot-*')
cmake -G Ninja -S "$ROOT/packaging/windows/qcustomplot" -B "$SRC/build-qcustomplot" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZT_QT_PREFIX="$QT" -DCMAKE_PREFIX_PATH="$QT" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QT" -DQCUSTOMPLOT_SOURCE_DIR="$qcp" "${launcher[@]}" >/dev/null
cmake --build "$SRC/build-qcustomplot" -j"$JOBS"
cmake --install "$SRC/build-qcustomplot" >/dev/null
touch "$done_marker"
echo "$QT"
