#!/usr/bin/env bash
# The window under a stream of events that must not change the picture: mouse motion and
# clicks, keys other than Escape (form sets switched among them), focus moving away and
# back, resizes and lone releases of Escape. Throughout, the program keeps presenting: at the end the picture below the
# statistics rows is still dots_render's, the statistics rows have been redrawn since
# the start, and Escape ends it with status 0.
# usage: window_soak.sh PROGRAM RENDER VARIANT [SECONDS]
. "$(dirname "$0")/../e2e/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
SECONDS_WANTED=${4:-60}
# The X helper is not under test: no leak checking for it in a sanitizer build.
xt() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$XTOOL" "$@"; }
CHECK_IMAGE=${IMAGE_CHECK:?}

declare -A refused=()
# Every xdotool call is bounded; a refusal (windowactivate needs a window manager) is counted.
x() { timeout 5 xdotool "$@" >/dev/null 2>&1 || refused[$1]=$((${refused[$1]:-0} + 1)); }
alive() { kill -0 "$PROG_PID" 2>/dev/null || { wait_exit 1; fail "ended with status $STATUS during the events"; }; }

start_x
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/reference.png") || fail "dots_render failed"
# SDL, its D-Bus connection and the GL driver leave memory to the process exit: no leak
# checking for the windowed program (the headless soak checks the system's own).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" start_program "$PROGRAM"
# The first frames: wait until the window shows the rendered cloud. The window is looked
# up anew each time, since SDL may replace its first window when the renderer starts.
win=""
for _ in $(seq 60); do
    alive
    win=$(xt find "$TITLE" 1 2>>"$WORK/xtool.log") && xt capture "$win" "$WORK/start.png" 2>>"$WORK/xtool.log" &&
        "$CHECK_IMAGE" same --colour "$WORK/start.png" "$WORK/reference.png" 40 >/dev/null && break
    win=""
    sleep 0.5
done
[ -n "$win" ] || fail "the window never showed the cloud within 30 s"
"$CHECK_IMAGE" nonblack "$WORK/start.png" 40 >/dev/null || fail "the window is black below row 40"

# The root window: what the pointer is over outside the program's window.
x mousemove 1590 890
root=$(timeout 5 xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
[ -n "$root" ] || fail "cannot find the root window"

# Tab switches the form set and F1 prints the keys: neither changes the picture; nor do
# + - and the period key while the cloud is still and running (Space, P and R would).
keys=(a z m Return Tab shift+Tab BackSpace Up Down Left Right F1 F10 shift ctrl alt super ctrl+c shift+a q plus
      minus period)
declare -A sent=()
RANDOM=7
began=$(date +%s)
bursts=0
while [ $(($(date +%s) - began)) -lt "$SECONDS_WANTED" ]; do
    bursts=$((bursts + 1))
    for _ in $(seq 12); do
        case $((RANDOM % 9)) in
            0 | 1) x mousemove --window "$win" $((RANDOM % 1280)) $((RANDOM % 720)); sent[motion]=$((${sent[motion]:-0} + 1)) ;;
            # Not the left button: a press whose release the server drops would leave a drag
            # that the next motion turns the cloud with.
            2) x click --window "$win" $((2 + RANDOM % 4)); sent[click]=$((${sent[click]:-0} + 1)) ;;
            # Keys both through XTEST to the focused window and sent to the window itself.
            3) x windowfocus "$win"; x key "${keys[RANDOM % ${#keys[@]}]}"
               x key --window "$win" "${keys[RANDOM % ${#keys[@]}]}"; sent[key]=$((${sent[key]:-0} + 2)) ;;
            # The server drops an XTEST release of a key that is not down; the one sent to
            # the window arrives as a key-up event.
            4) x windowfocus "$win"; x keyup Escape; x keyup --window "$win" Escape
               sent[escape-up]=$((${sent[escape-up]:-0} + 2)) ;;
            5) x windowfocus "$root"; sent[focus-away]=$((${sent[focus-away]:-0} + 1)) ;;
            6) x windowfocus "$win"; x windowactivate "$win"; sent[focus-back]=$((${sent[focus-back]:-0} + 1)) ;;
            7) x windowsize "$win" $((320 + RANDOM % 1280)) $((200 + RANDOM % 700)); sent[resize]=$((${sent[resize]:-0} + 1)) ;;
            8) x mousemove $((RANDOM % 1600)) $((RANDOM % 900)); sent[motion]=$((${sent[motion]:-0} + 1)) ;;
        esac
    done
    alive
    sleep 0.3
done
elapsed=$(($(date +%s) - began))

# Back to the original size and focus; then the picture must be the first one again.
x windowsize "$win" 1280 720
x windowfocus "$win"
alive
matched=""
for _ in $(seq 20); do
    # Asked again each time: under load a resize can be refused (timed out) or undone by a
    # late one still in the queue, and a resizable window scales the picture to its size.
    x windowsize "$win" 1280 720
    sleep 0.5
    xt capture "$win" "$WORK/end.png" && "$CHECK_IMAGE" same --colour "$WORK/end.png" "$WORK/start.png" 40 >"$WORK/compare" &&
        { matched=yes; break; }
done
[ -n "$matched" ] || fail "after the events the window differs from the start below row 40: $(cat "$WORK/compare")"
"$CHECK_IMAGE" nonblack "$WORK/end.png" 40 >/dev/null || fail "the window is black below row 40 at the end"
"$CHECK_IMAGE" differs --colour "$WORK/start.png" "$WORK/end.png" 0 40 >/dev/null ||
    fail "the statistics rows are as at the start: no frame presented since"
alive
press_to_end Escape "Quenlow_v2019.01" 30
[ "$STATUS" = 0 ] || fail "Escape: status $STATUS, not 0"
! grep -qE "Sanitizer|runtime error:" "$WORK/stderr" || { cat "$WORK/stderr"; fail "sanitizer report"; }
summary=""
for kind in motion click key escape-up focus-away focus-back resize; do summary+=" $kind=${sent[$kind]:-0}"; done
notes=""
for command in "${!refused[@]}"; do notes+=" $command=${refused[$command]}"; done
echo "PASS: $(basename "$PROGRAM") presented through $elapsed s of events ($bursts bursts:$summary), Escape -> 0"
[ -z "$notes" ] || echo "note: xdotool calls refused by the server or without a window manager:$notes"
