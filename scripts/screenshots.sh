#!/usr/bin/env bash
# Makes the pictures of the user guide against the simulated meter:
# docs/images/page-N.png for the pages 0 (current parameters) to 14
# (workbench, shown with the example rig file sorted into sections and
# approximated by zt-cli), and docs/images/protocol-N.png, the pages of the
# sample protocol (the same file as a verification, by zt-cli --report).
# Without a display it runs on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZT_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  scripts/setup.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j"${ZT_JOBS:-2}" --target zt-configurator zt-cli
PROGRAM="$BUILD_DIR/zt-configurator"
OUT="$PWD/docs/images"
mkdir -p "$OUT"

shoot() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$PROGRAM" --demo "$@"
  else
    "$PROGRAM" --demo "$@"
  fi
}

PACKET_DIR=$(mktemp -d)
trap 'rm -rf "$PACKET_DIR"' EXIT
"$BUILD_DIR/cli/zt-cli" packet docs/examples/rig-run.pktdat --approximate \
  --out "$PACKET_DIR/Градуировка.xml" >/dev/null

for n in $(seq 0 13); do
  shoot --page "$n" --screenshot "$OUT/page-$n.png"
done
shoot --page 14 --screenshot "$OUT/page-14.png" "$PACKET_DIR/Градуировка.xml"

"$BUILD_DIR/cli/zt-cli" packet docs/examples/rig-run.pktdat --approximate --report "$PACKET_DIR/protocol.pdf" \
  --mode verification --model ZT-A --modification 1.0 --serial-number 00012345 --version 1.12 --dn 50 \
  --date "13.12.2026 10:30" --rig "УПР-50" --rig-serial 1021 --rig-due 01.06.2027 \
  --operator "Иванов И. И." --temperature 21 --pressure 101.2 --class 1 --qmax 60 >/dev/null
pdftoppm -png -r 80 "$PACKET_DIR/protocol.pdf" "$OUT/protocol"
