#!/usr/bin/env bash
# Builds the Windows smoke program against the cached static deps and runs it
# under wine on a private Xvfb display: once until its frame limit, once until
# it gets Escape from xdotool. Installs wine/Xvfb/xdotool with apt if missing.
#
#   tools/windows/smoke/run-smoke.sh        (SMOKE_DISPLAY=97 picks the X display)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
toolchain=$repo/cmake/toolchains/mingw-w64-x86_64.cmake

say() { echo "run-smoke: $*" >&2; }
die() { say "error: $*"; exit 1; }
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# --- tools -------------------------------------------------------------------

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in wine wine64 xvfb xdotool python3-minimal; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  if ! apt-cache policy "${missing[0]}" 2>/dev/null | grep -q 'Candidate: [^(]'; then
    as_root apt-get update -qq >&2
  fi
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi

prefix=$("$repo/tools/windows/build-deps.sh" | tail -n 1)
[[ -d $prefix ]] || die "build-deps.sh gave no prefix"

# --- scratch space and cleanup -----------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/dots-smoke.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
# No Mono/Gecko install prompts, no menu entries written into $HOME.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
xvfb_pid='' app_pid=''

cleanup() {
  local rc=$?
  if [[ -n $app_pid ]]; then kill "$app_pid" 2>/dev/null || true; fi
  # Ends the wine processes of this prefix only.
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if ((rc)); then
    say "failed; logs and reports kept in $work"
  else
    rm -rf "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0 failed=0
check() {  # check NAME CMD...: records one result
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); say "ok   $name"
  else
    failed=$((failed + 1)); say "FAIL $name"
  fi
}

# --- build -------------------------------------------------------------------

t0=$SECONDS
if ! { cmake -S "$here" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
         -DDOTS_WINDEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$work/build" -j "$(nproc)"; } >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  die "smoke build failed"
fi
exe=$work/build/smoke.exe
say "built smoke.exe in $((SECONDS - t0)) s"

x86_64-w64-mingw32-objdump -p "$exe" >"$work/pe.txt"
gui_subsystem() { grep -q 'Subsystem.*(Windows GUI)' "$work/pe.txt"; }
# Everything but the OS must be linked in: no runtime or library DLLs beside the exe.
only_system_dlls() {
  ! grep -i 'DLL Name:' "$work/pe.txt" | grep -i -E 'libstdc|libgcc|winpthread|sdl|png|zlib|freeimage'
}
check "GUI subsystem" gui_subsystem
check "no non-system DLL imports" only_system_dlls

# A 37x23 RGBA image: odd sizes catch pitch mistakes, distinct corners catch
# a missing flip of FreeImage's bottom-up rows.
python3 - "$work/test.png" <<'EOF'
import struct, sys, zlib
w, h = 37, 23
rows = []
for y in range(h):
    row = bytearray([0])
    for x in range(w):
        if (x, y) == (0, 0):
            px = (255, 0, 0, 255)
        elif (x, y) == (w - 1, h - 1):
            px = (0, 0, 255, 255)
        else:
            px = (x * 6, y * 10, 128, 255)
        row += bytes(px)
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
cp "$exe" "$work/"

# --- X display and wine prefix -----------------------------------------------

n=${SMOKE_DISPLAY:-97}
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$n
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X$n ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb :$n did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done

t0=$SECONDS
timeout 180 wineboot -i >"$work/wineboot.log" 2>&1 || die "wineboot failed"
wineserver -w
say "wine prefix ready in $((SECONDS - t0)) s"

# --- runs --------------------------------------------------------------------

cd "$work"  # relative paths: wine maps the current unix directory to a drive

# The reports are Windows text files; compare them without the CRs.
report_has() { tr -d '\r' <"$work/$1" | grep -qxF "$2"; }

t0=$SECONDS
rc=0
timeout 120 wine smoke.exe test.png frames.txt 30 >"$work/frames.log" 2>&1 || rc=$?
say "frame-limited run: exit $rc in $((SECONDS - t0)) s"
tr -d '\r' <frames.txt | sed 's/^/  | /' >&2 || true
frames_run_ok() {
  [[ $rc -eq 0 ]] &&
    report_has frames.txt "fif count 37 png 13 tga 17" &&
    report_has frames.txt "reads png 1 bmp 1 jpeg 0" &&
    report_has frames.txt "image 37x23" &&
    report_has frames.txt "top-left FFFF0000 bottom-right FF0000FF" &&
    report_has frames.txt "readback FF0000" &&
    report_has frames.txt "first frame presented" &&
    report_has frames.txt "exit frames after 30 frames"
}
check "frame-limited run" frames_run_ok

t0=$SECONDS
timeout 120 wine smoke.exe test.png escape.txt 100000 >"$work/escape.log" 2>&1 &
app_pid=$!
rc=0
if wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^smoke$' | head -n 1) && [[ -n $wid ]]; then
  # Press Escape only once frames are being presented.
  for _ in $(seq 600); do
    report_has escape.txt "first frame presented" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  xdotool windowfocus --sync "$wid" key Escape || true
  wait "$app_pid" || rc=$?
else
  rc=124
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
fi
app_pid=
say "escape run: exit $rc in $((SECONDS - t0)) s"
tr -d '\r' <escape.txt | sed 's/^/  | /' >&2 || true
escape_run_ok() {
  [[ $rc -eq 0 ]] && report_has escape.txt "first frame presented" &&
    tr -d '\r' <escape.txt | grep -qE '^exit escape after [1-9][0-9]* frames$'
}
check "Escape ends the run" escape_run_ok

echo "smoke: $passed passed, $failed failed"
((failed == 0))
