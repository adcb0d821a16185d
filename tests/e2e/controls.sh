#!/usr/bin/env bash
# The live controls under a window, each key saying on the console what it changed: the
# start line names the form set; Tab and Shift+Tab go to the next set and back, the picture
# below the statistics rows unchanged; a drag turns the cloud and R brings back the still
# picture; Space turns it and stops it, + and - scale the rate; P holds the whole frame and
# the period key draws one tick; H and F1 list the keys; Escape still ends with 0.
# usage: controls.sh PROGRAM RENDER VARIANT IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CHECK=$4
start_x
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/still.png") || fail "dots_render failed"
read -r -a sets <<<"$("$RENDER" --version | sed -n 's/^form sets run here: \(.*\); in use: .*/\1/p')"

lines() { wc -l <"$WORK/stdout"; }
# key KEY PATTERN: presses the key and waits for the program's next console line, which
# must match the extended regular expression.
key() {
    local before
    before=$(lines)
    press "$1" "$win"
    for _ in $(seq 100); do [ "$(lines)" -gt "$before" ] && break; sleep 0.1; done
    [ "$(lines)" -gt "$before" ] || fail "$1 printed nothing"
    sleep 0.2
    sed -n "$((before + 1))p" "$WORK/stdout" | grep -qE "$2" ||
        fail "$1 printed '$(sed -n "$((before + 1))p" "$WORK/stdout")', not /$2/"
}
# shot NAME: the window, a moment after the last key took effect.
shot() {
    sleep "${2:-1}"
    "$XTOOL" capture "$win" "$WORK/$1.png" || fail "capture $1 failed"
}
same_below() { "$CHECK" same --colour "$WORK/$1.png" "$WORK/$2.png" 40 >/dev/null; }

start_program "$PROGRAM"
find_window "$TITLE" >/dev/null
sleep 2
win=$(find_window "$TITLE")  # SDL may have replaced its first window
head -n1 "$WORK/stdout" | grep -qx "application started." || fail "no start line"
start=$(sed -n 2p "$WORK/stdout")
[[ $start =~ ^form\ set:\ ([a-z0-9]+)\ \(([0-9]+)\ of\ ${#sets[@]}\)\;\ H\ lists\ the\ keys$ ]] ||
    fail "the second line is '$start', not 'form set: NAME (K of ${#sets[@]}); H lists the keys'"
first=${BASH_REMATCH[1]}
at=$((BASH_REMATCH[2] - 1))
[ "${sets[$at]}" = "$first" ] || fail "'$start' does not match the sets run here: ${sets[*]}"
next=${sets[$(((at + 1) % ${#sets[@]}))]}

key Tab "^form set: $next \\($(((at + 1) % ${#sets[@]} + 1)) of ${#sets[@]}\\)$"
shot tab
same_below tab still || fail "after Tab ($next) the picture differs from the still one below row 40"
key shift+Tab "^form set: $first \\($((at + 1)) of ${#sets[@]}\\)$"

xdotool mousemove --window "$win" 300 360 mousedown 1 mousemove --window "$win" 620 380 mouseup 1
for _ in $(seq 50); do grep -qE "^angle [0-9.]+ rad \(dragged\)$" "$WORK/stdout" && break; sleep 0.1; done
grep -qE "^angle 1\.57[0-9]* rad \(dragged\)$" "$WORK/stdout" ||
    fail "a quarter width's drag did not say 'angle 1.57... rad (dragged)': $(tail -n1 "$WORK/stdout")"
shot dragged
same_below dragged still && fail "the drag did not turn the cloud"
key r "^angle 0 rad$"
shot reset
same_below reset still || fail "after a drag and R the picture differs from the still one below row 40"

key space "^turning at 0\\.25 rad/s$"
shot turning1
shot turning2
same_below turning1 turning2 && fail "Space did not turn the cloud"
key plus "^spin rate 0\\.3125 rad/s$"
key minus "^spin rate 0\\.25 rad/s$"

key p "^paused "
shot paused1 0.5
shot paused2
"$CHECK" same "$WORK/paused1.png" "$WORK/paused2.png" 0 || fail "paused, the frame changed"
key period "^one tick, turning 0\\.00416667 rad$"
shot stepped 0.5
same_below stepped paused2 && fail "the period key drew no tick"
shot stepped2
"$CHECK" same "$WORK/stepped.png" "$WORK/stepped2.png" 0 || fail "after one step the frame went on changing"
key p "^running$"
key space "^still "
key r "^angle 0 rad$"
shot still_again
same_below still_again still || fail "still again at angle 0, the picture differs from the still one"

for k in h F1; do
    before=$(grep -c "^Keys:$" "$WORK/stdout")
    key "$k" "^Keys:$"
    [ "$(grep -c "^Keys:$" "$WORK/stdout")" = $((before + 1)) ] || fail "$k did not list the keys once"
done
grep -q "^  Tab, Shift+Tab " "$WORK/stdout" || fail "the key list does not name Tab"
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended"
press_to_end Escape "$TITLE" 30
[ "$STATUS" = 0 ] || fail "Escape: exit status $STATUS"
echo "PASS: $(basename "$PROGRAM") Tab, Shift+Tab, drag, R, Space, +, -, P, period, H and F1"
