#!/usr/bin/env bash
# The Windows package of the cross-build in build-win/ (scripts/windows.sh
# with Qt for MinGW): stages the programs with the Qt DLLs and plugins they
# import (found with objdump -p), the MinGW runtime, Qt's Russian
# translations, the icon and the user guide; starts the staged window
# program under Wine (--demo --screenshot) and checks the picture; makes the
# installer (NSIS) and a zip; installs the installer under Wine as a user
# would and starts the installed program. Prints the installer's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WIN="${ZT_WIN_BUILD_DIR:-build-win}"
CACHE="${ZT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zt-configurator-windows}"
QT="$CACHE/qt"
TRIPLET=x86_64-w64-mingw32
export WINEPREFIX="${WINEPREFIX:-$ROOT/$WIN/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

app="$WIN/zt-configurator.exe"
[ -f "$app" ] || { echo "no $app: build with Qt for MinGW first (scripts/windows.sh)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN/CMakeCache.txt")

stage="$WIN/stage/ZT Konfigurator"
rm -rf "$WIN/stage"
mkdir -p "$stage/bin" "$stage/share/doc/zt-configurator"

# The DLLs a file imports that are not Windows' own, with theirs in turn.
runtime_dirs=("$QT/bin" "/usr/lib/gcc/$TRIPLET/12-posix" "/usr/$TRIPLET/lib")
copy_imports() {
  local file="$1" dll found
  for dll in $($TRIPLET-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$stage/bin/$dll" ] && continue
    found=""
    for dir in "${runtime_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then found="$dir/$dll"; break; fi
    done
    [ -n "$found" ] || continue # a system DLL
    cp "$found" "$stage/bin/"
    copy_imports "$stage/bin/$dll"
  done
}

for exe in "$app" "$WIN/cli/zt-cli.exe" "$WIN/sim/zt-meter-sim.exe"; do
  cp "$exe" "$stage/bin/"
  copy_imports "$exe"
done
# The plugins Qt loads at run time: the Windows platform and style, the
# offscreen platform for runs without a desktop, the image formats.
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll \
              imageformats/qico.dll imageformats/qjpeg.dll; do
  if [ -f "$QT/plugins/$plugin" ]; then
    mkdir -p "$stage/bin/$(dirname "$plugin")"
    cp "$QT/plugins/$plugin" "$stage/bin/$plugin"
    copy_imports "$stage/bin/$plugin"
  fi
done
# Qt's own texts in Russian: they do not depend on the platform.
mkdir -p "$stage/bin/translations"
for qm in /usr/share/qt6/translations/qtbase_ru.qm /usr/share/qt6/translations/qt_ru.qm; do
  [ -f "$qm" ] && cp "$qm" "$stage/bin/translations/"
done
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$stage/bin/qt.conf"

# The user guide as in the Linux installation (share/doc beside bin).
if [ -f "$WIN/packaging/user-guide.html" ]; then
  cp "$WIN/packaging/user-guide.html" "$stage/share/doc/zt-configurator/"
else
  cp docs/user-guide.md "$stage/share/doc/zt-configurator/"
fi
cp -r docs/images docs/examples "$stage/share/doc/zt-configurator/"

# The icon: PNG images of the drawing in one .ico.
icons=$(mktemp -d)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w $size -h $size -o "$icons/$size.png" packaging/zt-configurator.svg
done
python3 - "$stage/zt-configurator.ico" "$icons"/{16,24,32,48,64,128,256}.png <<'PY'
import struct, sys
out, images = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
sizes = [int(p.rsplit("/", 1)[1].split(".")[0]) for p in sys.argv[2:]]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(out, "wb").write(header + entries + b"".join(images))
PY
rm -rf "$icons"

if [ ! -d "$WINEPREFIX/drive_c" ]; then
  wineboot -i >/dev/null 2>&1
fi
# Wine's own Tahoma, the face of the Windows dialog font that Qt takes,
# reports glyph boxes four times the line's height: a line edit centres its
# text on that box and clips all of it away, so every field looks empty.
# Windows' Tahoma has no such fault; the prefix gets a Linux font in its
# place (fonts-dejavu-core).
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d "DejaVu Sans" /f >/dev/null 2>&1

# The window program under Wine, on a virtual X display: the demo's main
# window with the simulated meter's first poll.
check_screenshot() {
  local program="$1" shot="$2"
  rm -f "$shot"
  # A fresh Wine session on this virtual display: a session left by an
  # earlier program (the installer's) belongs to a display that is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  # Status 0: the picture was taken once the first poll was shown.
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" wine "$program" --demo --screenshot "$shot" >/dev/null
  python3 - "$shot" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert width >= 640 and height >= 400, f"picture too small: {width}x{height}"
# Not one flat colour: the window's controls and text are there.
idat = b""
pos = 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + length]
    pos += 12 + length
raw = zlib.decompress(idat)
assert len(set(raw[i:i + 3] for i in range(0, min(len(raw), 600000), 3))) > 20, "a blank picture"
print(f"{sys.argv[1]}: {width}x{height}")
PY
}
check_screenshot "$stage/bin/zt-configurator.exe" "$ROOT/$WIN/zt-configurator-wine.png"

# The installer and a zip of the same files.
setup="$ROOT/$WIN/zt-configurator-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$ROOT/$stage" -DOUTFILE="$setup" packaging/windows/zt-configurator.nsi
(cd "$WIN/stage" && rm -f "../zt-configurator-$version-windows.zip" && zip -qr "../zt-configurator-$version-windows.zip" "ZT Konfigurator")

# Installed under Wine as a user would (silently), then started from where
# the installer put it; the Start-menu entry and the file types are checked.
wine "$setup" /S >/dev/null 2>&1
installed="$WINEPREFIX/drive_c/Program Files/ZT Konfigurator"
test -f "$installed/bin/zt-configurator.exe"
test -f "$installed/share/doc/zt-configurator/user-guide.html" -o -f "$installed/share/doc/zt-configurator/user-guide.md"
ls "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZT Конфигуратор/"*.lnk >/dev/null
wine reg query 'HKLM\Software\Classes\.pktdat' 2>/dev/null | tr -d '\r' | grep -q ZTConfigurator.Packet
wine reg query 'HKLM\Software\Classes\.xml\OpenWithProgids' 2>/dev/null | tr -d '\r' | grep -q ZTConfigurator.Configuration
check_screenshot "$installed/bin/zt-configurator.exe" "$ROOT/$WIN/zt-configurator-installed.png"
wine "$installed/uninstall.exe" /S >/dev/null 2>&1 || true
echo "$WIN/zt-configurator-$version-setup.exe"
