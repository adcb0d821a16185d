#!/usr/bin/env bash
# The Windows build, end to end: builds the static dependencies (cached), cross-builds
# dots_fixed.exe, dots_float.exe and dots_render.exe with the "windows" preset, and runs
# them under wine on a private Xvfb display:
#   - both programs start, open "Quenlow_v2019.01", write "application started." to the
#     console they open, present frames, and end on Escape with status 0;
#   - without the sprite sheet both show the "ERROR" box with "File not found:
#     assets/dot.png" over their window and end with status 1 once it is answered;
#   - dots_render.exe's frames of each variant, still and at turned angles, equal the Linux
#     build's below the statistics rows, all four bytes, and have the same digests;
#   - --help, --version and refusals reach the console the program was started from, or
#     a box when there is none; the sheet search names only Windows places; every shipped
#     .exe carries the icon, the version information and the DPI-aware manifest;
#   - cpack's zip holds the four programs, the sheet, README-windows.txt and the licences;
#     unpacked into an empty directory, its programs run from there and from elsewhere.
# Installs wine, Xvfb and xdotool with apt when missing. Exits non-zero on any failure.
#
#   tools/windows/test.sh            (DOTS_WINDOWS_KEEP=1 keeps the scratch directory)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=$(nproc)
t_start=$SECONDS

say() { printf "windows [%4d s]: %s\n" $((SECONDS - t_start)) "$*" >&2; }
die() { say "error: $*"; exit 1; }
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- tools ---------------------------------------------------------------------

missing=()
# The Linux side's release preset has the tests (and xtool), so it needs GoogleTest too.
for p in wine wine64 xvfb xdotool cmake g++ make libsdl2-dev libfreeimage-dev nlohmann-json3-dev libgtest-dev libx11-dev; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  if ! apt-cache policy "${missing[0]}" 2>/dev/null | grep -q 'Candidate: [^(]'; then
    as_root apt-get update -qq >&2
  fi
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dots-windows.XXXXXX")
bin=$work/bin
mkdir -p "$bin" "$work/logs"
export WINEPREFIX=$work/wine WINEDEBUG=-all
# No Mono/Gecko install prompts, no menu entries written into $HOME.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export SDL_AUDIODRIVER=dummy
xvfb_pid='' run_pid=''

cleanup() {
  local rc=$?
  if [[ -n $run_pid ]]; then kill "$run_pid" 2>/dev/null || true; fi
  # Ends what is left of the processes of this private prefix (ours only).
  if [[ -d $WINEPREFIX ]]; then
    wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if ((rc)) || [[ ${DOTS_WINDOWS_KEEP:-0} == 1 ]]; then
    say "logs, reports and pictures kept in $work"
  else
    rm -rf "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0 failed=0
results=()
check() {  # check NAME CMD...: records one result
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); results+=("ok   $name"); say "ok   $name"
  else
    failed=$((failed + 1)); results+=("FAIL $name"); say "FAIL $name"
  fi
}
timings=()
timed() { timings+=("$(printf '%-34s %4d s' "$1" "$2")"); }

# run LOG CMD...: quiet, but shows the log's tail when the command fails
run() {
  local log=$work/logs/$1.log
  shift
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (last lines of $log follow)"
    tail -n 40 "$log" >&2
    return 1
  fi
}

# --- build -------------------------------------------------------------------

t0=$SECONDS
prefix=$("$repo/tools/windows/build-deps.sh" | tail -n 1)
[[ -d $prefix ]] || die "build-deps.sh gave no prefix"
timed "dependencies (cached after once)" $((SECONDS - t0))

t0=$SECONDS
cd "$repo"
export DOTS_WINDEPS_PREFIX=$prefix  # read by the windows preset
run windows-build cmake --preset windows || die "configuring the windows preset failed"
run windows-build cmake --build --preset windows -j "$jobs" || die "the Windows build failed"
wbuild=$repo/build/windows
timed "configure and build (windows)" $((SECONDS - t0))

# The Linux side of the comparisons; a no-op when ./dots test has just built it.
t0=$SECONDS
run linux-build cmake --preset release || die "configuring the release preset failed"
run linux-build cmake --build --preset release -j "$jobs" --target dots_render xtool cross_check \
  || die "the Linux build failed"
lbuild=$repo/build/release
xtool=$lbuild/tests/xtool
cc=$lbuild/tools/cross_check
timed "Linux dots_render, xtool, cross_check" $((SECONDS - t0))

# The test's own helpers on the Windows side, built by the windows preset with the rest:
# a console reader and the cross-platform checker.
cp "$wbuild/tools/windows/console_reader.exe" "$wbuild/tools/cross_check.exe" "$bin/" \
  || die "the windows build made no test helpers"

for e in dots_fixed dots_float tools/dots_render; do
  cp "$wbuild/$e.exe" "$bin/"
  x86_64-w64-mingw32-objdump -p "$bin/${e#tools/}.exe" >"$work/${e#tools/}.pe"
done

subsystem_is() { grep -q "Subsystem.*($2)" "$work/$1.pe"; }
# Everything but the operating system is linked in: no run-time or library DLLs.
only_system_dlls() {
  ! grep -i 'DLL Name:' "$work/$1.pe" | grep -i -E 'libstdc|libgcc|winpthread|sdl|png|zlib|freeimage'
}
sdl_entry() {  # WinMain comes from SDL2main, which calls the program's main as SDL_main
  x86_64-w64-mingw32-nm "$bin/$1.exe" >"$work/$1.nm" &&
    grep -qE ' T WinMain$' "$work/$1.nm" && grep -qE ' T SDL_main$' "$work/$1.nm"
}
for p in dots_fixed dots_float; do
  check "$p.exe: GUI subsystem" subsystem_is "$p" "Windows GUI"
  check "$p.exe: entered through SDL2main (WinMain, SDL_main)" sdl_entry "$p"
  check "$p.exe: statically linked (system DLLs only)" only_system_dlls "$p"
done
# A command-line tool: it reports on the standard streams it is started with.
check "dots_render.exe: console subsystem" subsystem_is dots_render "Windows CUI"
check "dots_render.exe: statically linked (system DLLs only)" only_system_dlls dots_render

# --- X display and wine prefix -----------------------------------------------

t0=$SECONDS
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x900x24 -nolisten tcp >"$work/logs/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$work/logs/xvfb.log")"
  sleep 0.1
done
[[ -s $work/display ]] || die "Xvfb gave no display number"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

timeout 180 wineboot -i >"$work/logs/wineboot.log" 2>&1 || die "wineboot failed (see $work/logs/wineboot.log)"
timeout 60 wineserver -w || true
timed "Xvfb and a fresh wine prefix" $((SECONDS - t0))

# --- helpers for the runs ----------------------------------------------------

# wait_until SECONDS CMD...: polls every 0.1 s; false on time-out
wait_until() {
  local tries=$(($1 * 10))
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

report_line() { [[ -f $1 ]] && grep -qxF "$2" "$1"; }
console_line() { [[ -f $1 ]] && sed -n '/^--- console$/,$p' "$1" | grep -qxF "$2"; }
ended() { [[ -f $1 ]] && grep -qE '^(exit [0-9]+|timeout)$' "$1"; }
running() { kill -0 "$run_pid" 2>/dev/null; }
stopped() { ! running; }
# These read the current run: its report $r, whether the key ended it ($ok), $status,
# and the window's comparison with dots_render.exe ($shown, $lit).
started_while_running() { console_line "$r" "application started." && ! ended "$r"; }
waiting() { running && ! ended "$r"; }
frames_shown() { [[ $shown == 0 ]] && ((lit > 0)); }
ended_with() { ((ok)) && [[ $status -eq $1 ]] && report_line "$r" "exit $1"; }

# start DIR REPORT PROGRAM [ARGUMENTS...]: the program under console_reader, working in DIR, which
# also holds the report (a Windows program is given paths relative to where it runs)
start() {
  local try
  for try in 1 2 3; do
    (cd "$1" && exec timeout 150 wine "$bin/console_reader.exe" "$(basename "$2")" 120 "${@:3}" >"$2.log" 2>&1) &
    run_pid=$!
    # Wine now and then fails a process start outright (error 1359, an internal error)
    # on a busy machine; that says nothing about the program, so start it again.
    wait_until 10 start_failed_or_running "$2" || true
    grep -q "cannot start" "$2.log" 2>/dev/null || return 0
    wait "$run_pid" 2>/dev/null || true
    say "wine could not start $3 (try $try): $(tr -d '\r' <"$2.log")"
  done
}

# start_failed_or_running REPORT: the reader said it cannot start, or has begun its report
start_failed_or_running() { grep -q "cannot start" "$1.log" 2>/dev/null || [ -e "$1" ] || [ -e "$1.tmp" ]; }

# finish: waits (bounded) for the run to end; sets status
finish() {
  status=124
  if wait_until 30 stopped; then
    status=0
    wait "$run_pid" || status=$?
  else
    kill "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  run_pid=''
}

# x_window TITLE: the X window id of a visible window with exactly this title
x_window() { timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }

# wait_for_window TITLE SECONDS: x_window, asked again until it answers. The program lists
# its window before wine has mapped it, and on a busy machine the gap can last seconds.
wait_for_window() {
  local deadline=$((SECONDS + $2)) id
  while ((SECONDS < deadline)); do
    id=$(x_window "$1" || true)
    [[ -n $id ]] && echo "$id" && return 0
    sleep 0.5
  done
  return 1
}

# press WINDOW KEY until the run ends (up to 20 tries, 1 s apart)
press_until_ended() {
  local report=$3
  for _ in $(seq 20); do
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    timeout 5 xdotool key "$2" >/dev/null 2>&1 || true
    wait_until 1 ended "$report" && return 0
  done
  return 1
}

mkdir -p "$work/sheet" "$work/nosheet"
cp -r "$repo/assets" "$work/sheet/"

# --- the first tick on both platforms ------------------------------------------

t0=$SECONDS
render_ok=1
for v in fixed float; do
  (cd "$work/sheet" && timeout 120 wine "$bin/dots_render.exe" --variant "$v" --raw --output "win-$v.png") \
    >"$work/logs/render-win-$v.log" 2>&1 || render_ok=0
  (cd "$work/sheet" && timeout 120 "$lbuild/tools/dots_render" --variant "$v" --raw --output "linux-$v.png") \
    >"$work/logs/render-linux-$v.log" 2>&1 || render_ok=0
done
check "dots_render.exe and dots_render write both variants" \
  test "$render_ok" = 1 -a -f "$work/sheet/win-fixed.png" -a -f "$work/sheet/win-float.png"
# The draw paths picked at run time (SIMD where the processor has it) against the plain
# reference code, both as MinGW compiled them.
paths=$( (timeout 60 wine "$bin/cross_check.exe" paths || true) 2>/dev/null | tr -d '\r')
reference=$( (DOTS_REFERENCE=1 timeout 60 wine "$bin/cross_check.exe" paths || true) 2>/dev/null | tr -d '\r')
say "draw paths under wine: '$paths' by default, '$reference' with DOTS_REFERENCE=1"
check "draw paths under wine: $paths selected, reference on request" \
  test -n "$paths" -a "$reference" = reference
for v in fixed float; do
  (cd "$work/sheet" && DOTS_REFERENCE=1 timeout 120 wine "$bin/dots_render.exe" --variant "$v" --raw \
    --output "win-reference-$v.png") >"$work/logs/render-win-reference-$v.log" 2>&1 || true
  same=$("$cc" pixels "$work/sheet/win-$v.png" "$work/sheet/win-reference-$v.png" 40 720 2>/dev/null || echo error)
  check "dots_render.exe --variant $v: $paths draw paths equal the reference ($same pixels differ)" \
    test "$same" = 0
done
timed "dots_render, both platforms" $((SECONDS - t0))

# --- each program: a normal run and a run without the sheet --------------------

t0=$SECONDS
for p in dots_fixed dots_float; do
  v=${p#dots_}
  r=$work/sheet/$p.report
  start "$work/sheet" "$r" "$p.exe"
  wait_until 60 report_line "$r" "window Quenlow_v2019.01" || true
  check "$p: opens the window \"Quenlow_v2019.01\"" report_line "$r" "window Quenlow_v2019.01"
  # Seen while it runs: the line reaches the console when written, not at exit.
  wait_until 20 console_line "$r" "application started." || true
  check "$p: \"application started.\" on its console while running" \
    started_while_running
  check "$p: console screen buffer of 500 lines" grep -qE '^console-buffer [0-9]+x500$' "$r"

  wid=$(wait_for_window Quenlow_v2019.01 60 || true)
  if [[ -z $wid ]]; then
    # For the log: what X knows of the title, mapped or not.
    say "$p: no visible X window titled Quenlow_v2019.01; any: $(timeout 5 xdotool search --name Quenlow 2>/dev/null | tr '\n' ' ')"
  fi
  lit=0 top_changes=0 shown=''
  if [[ -n $wid ]]; then
    # Frames: below the statistics rows the window shows dots_render.exe's picture (colour
    # only: a window has no alpha), lit; the statistics rows change from one capture to
    # the next. The console window may lie over it at first, hence raise and retry.
    for i in $(seq 30); do
      timeout 5 xdotool windowraise "$wid" >/dev/null 2>&1 || true
      if "$xtool" capture "$wid" "$work/$p-window-a.png" 2>/dev/null; then
        shown=$("$cc" colours "$work/$p-window-a.png" "$work/sheet/win-$v.png" 40 720 || echo error)
        lit=$("$cc" lit "$work/$p-window-a.png" 40 || echo 0)
        frames_shown && break
      fi
      echo "$((SECONDS - t_start)) s: capture $i: $shown pixels differ, $lit lit" >>"$work/logs/$p-frames.log"
      sleep 1
    done
    for i in $(seq 5); do
      sleep 1
      "$xtool" capture "$wid" "$work/$p-window-b.png" 2>/dev/null || continue
      top_changes=$("$cc" pixels "$work/$p-window-a.png" "$work/$p-window-b.png" 0 40 || echo 0)
      ((top_changes > 0)) && break
    done
  fi
  say "$p: window against dots_render.exe --variant $v: ${shown:-no capture} pixels of rows 40-719 differ; $lit lit"
  say "$p: $top_changes pixels of rows 0-39 changed between two captures"
  check "$p: presents frames: dots_render.exe's picture below row 40, lit" \
    frames_shown
  check "$p: keeps presenting (statistics rows change)" test "$top_changes" -gt 0

  ok=0
  [[ -n $wid ]] && press_until_ended "$wid" Escape "$r" && ok=1
  finish
  check "$p: Escape ends it with status 0" ended_with 0
  sed 's/^/    | /' "$r" >&2 || true

  r=$work/nosheet/$p.report
  start "$work/nosheet" "$r" "$p.exe"
  wait_until 60 report_line "$r" "box-caption ERROR" || true
  check "$p without the sheet: a message box captioned \"ERROR\"" report_line "$r" "box-caption ERROR"
  check "$p without the sheet: the box says \"File not found: assets/dot.png\"" \
    report_line "$r" "box-text File not found: assets/dot.png"
  check "$p without the sheet: the box belongs to the program's window" \
    report_line "$r" "box-owner Quenlow_v2019.01"
  check "$p without the sheet: the text is on its console too" \
    console_line "$r" "File not found: assets/dot.png"
  sleep 1
  check "$p without the sheet: it waits for the box to be answered" waiting
  ok=0
  box=$(wait_for_window ERROR 30 || true)
  [[ -n $box ]] && press_until_ended "$box" Return "$r" && ok=1
  finish
  check "$p without the sheet: status 1 after OK" ended_with 1
  sed 's/^/    | /' "$r" >&2 || true
done
timed "program runs under wine" $((SECONDS - t0))

# --- messages, the sheet search, the resources ------------------------------------

t0=$SECONDS
cp "$wbuild/tools/windows/resource_reader.exe" "$wbuild/bench/dots_bench.exe" "$bin/" \
  || die "the windows build made no resource_reader.exe or dots_bench.exe"
version=$("$lbuild/tools/dots_render" --version | sed -n '1s/^dots_render //p')
mkdir -p "$work/messages"

# shared_run NAME PROGRAM ARGUMENTS...: the program started from a console of the reader's,
# as from a command prompt, without standard handles; its report is $work/messages/NAME
shared_run() {
  local name=$1
  shift
  (cd "$work/messages" && timeout 150 wine "$bin/console_reader.exe" --shared "$name" 60 "$@") \
    >"$work/logs/$name.log" 2>&1 || true
}
# console_has REPORT TEXT: the console shows TEXT, across the rows it wrapped into
console_has() {
  [[ -f $1 ]] && sed -n '/^--- console$/,$p' "$1" | tail -n +2 | tr -d '\n' | grep -qF -- "$2"
}
# shows NAME STATUS TEXT...: that run ended with STATUS, showed no box, and its console has
# every TEXT
shows() {
  local r=$work/messages/$1 status=$2 text
  shift 2
  report_line "$r" "exit $status" && ! grep -q '^box-caption' "$r" || return 1
  for text in "$@"; do console_has "$r" "$text" || return 1; done
}

for p in dots_fixed dots_float; do
  shared_run "$p-help" "$bin/$p.exe" --help
  check "$p --help from a console: the usage on that console, status 0" shows "$p-help" 0 "usage: $p "
  shared_run "$p-version" "$bin/$p.exe" --version
  check "$p --version from a console: \"$p $version\" on that console, status 0" \
    shows "$p-version" 0 "$p $version"
  shared_run "$p-refused" "$bin/$p.exe" --frobnicate
  check "$p --frobnicate from a console: the refusal and the usage on that console, status 2" \
    shows "$p-refused" 2 "$p: unknown argument '--frobnicate'" "usage: $p "
  DOTS_PATHS=neon shared_run "$p-paths" "$bin/$p.exe"
  check "$p with DOTS_PATHS=neon from a console: the refusal on that console, status 2" \
    shows "$p-paths" 2 "$p: DOTS_PATHS=neon is no form set of this build"
done
# Started from no console at all (as from the desktop), the text comes in a box.
r=$work/messages/dots_fixed-box
start "$work/messages" "$r" dots_fixed.exe --help
wait_until 60 report_line "$r" "box-caption dots_fixed" || true
check "dots_fixed --help without a console: a box captioned \"dots_fixed\" with the usage" \
  grep -q "^box-text usage: dots_fixed " "$r"
ok=0
box=$(wait_for_window dots_fixed 30 || true)
[[ -n $box ]] && press_until_ended "$box" Return "$r" && ok=1
finish
check "dots_fixed --help without a console: status 0 once the box is answered" ended_with 0
# With its standard output redirected, the text goes there.
(cd "$work/messages" && timeout 120 wine "$bin/dots_float.exe" --version) 2>&1 | tr -d '\r' \
  >"$work/messages/redirected.txt" || true
check "dots_float --version, its output redirected: the version in the file" \
  grep -qx "dots_float $version" "$work/messages/redirected.txt"

# The sheet search without the sheet: the working directory and the program's folder, in
# Windows form with backslashes only.
(cd "$work/nosheet" && timeout 120 wine "$bin/dots_render.exe" --variant fixed --output x.png) 2>&1 | tr -d '\r' \
  >"$work/messages/nosheet.txt" || true
sed 's/^/    | /' "$work/messages/nosheet.txt" >&2
places_are_windows() {
  local expected
  expected=$(printf 'File not found: assets/dot.png\nLooked for it at:\n  assets\\dot.png\n  %s\\assets\\dot.png' \
    "$(winepath -w "$bin" 2>/dev/null)")
  [[ $(cat "$work/messages/nosheet.txt") == "$expected" ]]
}
check "without the sheet: the places looked at are the working directory and the program's folder, in Windows form" \
  places_are_windows

# Every shipped program: the icon, the version information from the project's version and
# the manifest that declares DPI awareness, read back as Windows reads them.
resources_right() {  # resources_right FILE.exe
  local f=$work/messages/${1%.exe}.resources
  (cd "$bin" && timeout 60 wine ./resource_reader.exe "$1") 2>&1 | tr -d '\r' >"$f" || return 1
  cat "$f"
  grep -qx "version $(awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3, $4 }' <<<"$version")" "$f" &&
    grep -qx "FileVersion $version" "$f" && grep -qx "ProductVersion $version" "$f" &&
    grep -qx "ProductName dots" "$f" && grep -qx "OriginalFilename $1" "$f" &&
    grep -qx "icon-sizes 16 24 32 48 64 256" "$f" &&
    grep -qx "dpi-aware true/pm" "$f" && grep -q "^dpi-awareness PerMonitorV2" "$f"
}
for e in dots_fixed.exe dots_float.exe dots_render.exe dots_bench.exe; do
  check "$e: icon, version $version and a DPI-aware manifest" resources_right "$e"
done
# A program without them is told apart (the reader is not blind).
no_resources() { ! (cd "$bin" && timeout 60 wine ./resource_reader.exe "$1" >/dev/null 2>&1); }
check "cross_check.exe, which carries no resources, is reported so" no_resources cross_check.exe

# The preset without its prefix names the script that makes it (a scratch build directory).
noprefix=$(env -u DOTS_WINDEPS_PREFIX cmake --preset windows -B "$work/noprefix" 2>&1 || true)
check "cmake --preset windows without DOTS_WINDEPS_PREFIX names tools/windows/build-deps.sh" \
  grep -q 'tools/windows/build-deps.sh' <<<"$noprefix"
timed "messages and resources" $((SECONDS - t0))

# --- the same pixels as Linux -----------------------------------------------

t0=$SECONDS
summary=()
# 0.800104558 is an angle where a C library's cosf would give another picture.
for v in fixed float; do
  for a in 0 0.800104558 2.5 -1.25 4; do
    win_digest=$( (cd "$work/sheet" && timeout 120 wine "$bin/dots_render.exe" --variant "$v" --ticks 2 --angle "$a" --raw \
      --digest --output "win-$v-$a.png") 2>>"$work/logs/render-win-angles.log" | tr -d '\r' || true)
    linux_digest=$( (cd "$work/sheet" && timeout 120 "$lbuild/tools/dots_render" --variant "$v" --ticks 2 --angle "$a" --raw \
      --digest --output "linux-$v-$a.png") 2>>"$work/logs/render-linux-angles.log" || true)
    diff_px=$("$cc" pixels "$work/sheet/linux-$v-$a.png" "$work/sheet/win-$v-$a.png" 40 720 2>/dev/null || echo error)
    summary+=("$v --angle $a: $diff_px pixels differ below row 40; digest ${win_digest:-none} (Windows), ${linux_digest:-none} (Linux)")
    check "$v --angle $a: the Windows and Linux frames are identical below row 40, with one digest" \
      test "$diff_px" = 0 -a -n "$win_digest" -a "$win_digest" = "$linux_digest"
  done
done
timed "the same pixels as Linux" $((SECONDS - t0))

# --- the zip ---------------------------------------------------------------------

t0=$SECONDS
zip_ok=1
run windows-zip cpack --config "$wbuild/CPackConfig.cmake" -B "$work/zip" || zip_ok=0
zip=$(ls "$work"/zip/dots-*-windows-x86_64.zip 2>/dev/null | head -n 1 || true)
check "cpack makes the Windows zip" test "$zip_ok" = 1 -a -n "$zip"
unz=$work/unzipped
mkdir -p "$unz" "$work/empty"
if [[ -n $zip ]]; then
  (cd "$unz" && cmake -E tar xf "$zip") || true
fi
top=$(find "$unz" -mindepth 1 -maxdepth 1 -type d | head -n 1)
zip_holds() {
  local f
  for f in dots_fixed.exe dots_float.exe dots_render.exe dots_bench.exe assets/dot.png README-windows.txt LICENSE \
    licences/SDL2/LICENSE.txt licences/libpng/LICENSE licences/FreeImage/license-fi.txt \
    licences/zlib/copyright licences/mingw-w64-runtime/copyright licences/gcc-runtime/copyright; do
    [[ -f $top/$f ]] || { say "the zip holds no $f"; return 1; }
  done
}
check "the zip holds the programs, assets/dot.png, README-windows.txt, LICENSE and the libraries' licences" \
  zip_holds
# The short text for Windows, not the repository's README; it says how to pick a form set.
windows_readme() { [[ ! -e $top/README.md ]] && grep -q "set DOTS_PATHS=sse2" "$top/README-windows.txt"; }
check "the zip has README-windows.txt (which tells of set DOTS_PATHS=sse2) and not README.md" windows_readme
(cd "$top" && timeout 120 wine ./dots_bench.exe --variant fixed --ticks 3 --warmup 1) \
  >"$work/logs/zip-bench.log" 2>&1 || true
check "the zip's dots_bench.exe times a tick" grep -q "paths: $paths;" "$work/logs/zip-bench.log"
# Run from elsewhere, cpack still writes into the build directory.
rm -f "$wbuild"/dots-*-windows-x86_64.zip
mkdir -p "$work/cpack-here"
run windows-zip-here bash -c "cd '$work/cpack-here' && cpack --config '$wbuild/CPackConfig.cmake'" || true
zip_in_build() { ls "$wbuild"/dots-*-windows-x86_64.zip >/dev/null 2>&1 && [[ -z $(ls -A "$work/cpack-here") ]]; }
check "cpack run elsewhere writes the zip into the build directory and nothing where it runs" zip_in_build
for v in fixed float; do
  # In the unpacked directory, then from an empty one: the sheet beside the program.
  (cd "$top" && timeout 120 wine ./dots_render.exe --variant "$v" --raw --output "zip-$v.png") \
    >"$work/logs/zip-render-$v.log" 2>&1 || true
  (cd "$work/empty" && timeout 120 wine "$(winepath -w "$top/dots_render.exe" 2>/dev/null)" --variant "$v" --raw \
    --output "zip-$v.png") >"$work/logs/zip-render-elsewhere-$v.log" 2>&1 || true
  here=$("$cc" pixels "$top/zip-$v.png" "$work/sheet/win-$v.png" 40 720 2>/dev/null || echo error)
  there=$("$cc" pixels "$work/empty/zip-$v.png" "$work/sheet/win-$v.png" 40 720 2>/dev/null || echo error)
  check "the zip's dots_render.exe --variant $v, run in its directory and from an empty one, draws the picture" \
    test "$here" = 0 -a "$there" = 0
done
# A windowed program of the zip, started by its full path from an empty directory.
zp=dots_fixed
r=$work/empty/$zp.report
start "$work/empty" "$r" "$(winepath -w "$top/$zp.exe" 2>/dev/null)"
wait_until 60 report_line "$r" "window Quenlow_v2019.01" || true
check "the zip's $zp.exe, from an empty directory: opens its window" report_line "$r" "window Quenlow_v2019.01"
wid=$(wait_for_window Quenlow_v2019.01 60 || true)
lit=0 shown=''
if [[ -n $wid ]]; then
  for i in $(seq 30); do
    timeout 5 xdotool windowraise "$wid" >/dev/null 2>&1 || true
    if "$xtool" capture "$wid" "$work/zip-window.png" 2>/dev/null; then
      shown=$("$cc" colours "$work/zip-window.png" "$work/sheet/win-fixed.png" 40 720 || echo error)
      lit=$("$cc" lit "$work/zip-window.png" 40 || echo 0)
      frames_shown && break
    fi
    sleep 1
  done
fi
check "the zip's $zp.exe, from an empty directory: presents dots_render.exe's picture (found its sheet)" frames_shown
ok=0
[[ -n $wid ]] && press_until_ended "$wid" Escape "$r" && ok=1
finish
check "the zip's $zp.exe: Escape ends it with status 0" ended_with 0
timed "the zip" $((SECONDS - t0))

# --- summary -------------------------------------------------------------------

echo
echo "Windows build under wine: $passed passed, $failed failed"
printf '  %s\n' "${results[@]}"
echo "Windows (MinGW-w64) against Linux, rows 40-719, all four bytes:"
printf '  %s\n' "${summary[@]}"
echo "Wall times ($jobs jobs):"
timed "total" $((SECONDS - t_start))
printf '  %s\n' "${timings[@]}"
((failed == 0))
