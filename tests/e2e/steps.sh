#!/usr/bin/env bash
# The summary ./dots test ends with (tools/lib.sh's steps), over small runs of fake steps:
# a failed step fails the run but not the steps after it, an early exit or a signal leaves
# the steps not reached "not run" and the one running "stopped", and only a run that passed
# is kept for the next to quote. Then ./dots's own lists against the build: every leg
# CTest registers and every workflow preset is a step of ./dots test.
# usage: steps.sh BUILD_DIR
set -u
SOURCE_DIR=${SOURCE_DIR:?}
BUILD=${1:?usage: steps.sh BUILD_DIR}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_case NAME BODY: BODY run by a fresh bash after the steps a, b, c (kept in $out/NAME.last)
# were declared; its output in $out/NAME.txt, its status in $status.
run_case() {
  local name=$1 body=$2
  bash -c "set -euo pipefail
           . '$SOURCE_DIR/tools/lib.sh' steps-test
           steps_begin 'fake test' '$out/$name.last' a b c
           $body" >"$out/$name.txt" 2>&1
  status=$?
}

# expect NAME STATUS LINE...: the run's status and, in order, lines of its summary (extended
# regular expressions, spaces as the summary's columns).
expect() {
  local name=$1 want=$2 line
  shift 2
  [[ $status == "$want" ]] || fail "$name: status $status, not $want"
  for line in "$@"; do
    grep -qE "^  ${line// / +}\$" "$out/$name.txt" || fail "$name: no line '$line' in: $(cat "$out/$name.txt")"
  done
}

# Every step passes, one is skipped: status 0, the run kept.
run_case pass 'step a true; step_skip b "DOTS_SKIP_B=1"; step c sleep 1'
expect pass 0 'a passed [0-9]+ s' 'b skipped \(DOTS_SKIP_B=1\)' 'c passed [1-9] s' 'total passed [0-9]+ s \(0 min [0-9]+ s\)'
grep -q 'total' "$out/pass.last" 2>/dev/null || fail "pass: the run that passed was not kept"

# A step fails: the next still runs, the run fails and is not kept.
run_case failed 'step a false || true; step b true || true; step c true'
expect failed 1 'a FAILED [0-9]+ s' 'b passed [0-9]+ s' 'c passed [0-9]+ s' 'total FAILED [0-9]+ s .*'
[[ ! -e $out/failed.last ]] || fail "failed: a failed run was kept"

# The shell ends after a: b and c never ran.
run_case early 'step a false || exit 1; step b true'
expect early 1 'a FAILED [0-9]+ s' 'b not run' 'c not run' 'total FAILED [0-9]+ s .*'

# The shell ends with status 0 after a: the steps not run still fail the run.
run_case short 'step a true; exit 0'
expect short 1 'a passed [0-9]+ s' 'b not run' 'c not run' 'total FAILED [0-9]+ s .*'
[[ ! -e $out/short.last ]] || fail "short: a run that ended early was kept"

# Every step passed, but the shell's status is not 0: the run is no success.
run_case after 'step a true; step b true; step c true; false'
expect after 1 'c passed [0-9]+ s' 'total FAILED [0-9]+ s .*'

# A signal while b runs (as Ctrl-C): b stopped, c not run, status 130.
run_case signal 'step a true; step b bash -c "kill -INT \$PPID; sleep 1"; step c true'
expect signal 130 'a passed [0-9]+ s' 'b stopped [0-9]+ s' 'c not run' 'total FAILED [0-9]+ s .*'

# A step whose status is not 0 is FAILED whatever it printed.
run_case says 'step a bash -c "echo passed; exit 3" || true; step b true; step c true'
expect says 1 'a FAILED [0-9]+ s' 'total FAILED [0-9]+ s .*'

# ./dots's steps: its legs are exactly the legs this build registers (when it registers them),
# and every workflow preset is run by a step (as one of TEST_WORKFLOWS, or by the leg of
# its name), but "build", which the others include.
eval "$(grep -E '^TEST_(WORKFLOWS|LEGS)=' "$SOURCE_DIR/dots")"
[[ ${#TEST_WORKFLOWS[@]} -gt 0 && ${#TEST_LEGS[@]} -gt 0 ]] || fail "./dots names no TEST_WORKFLOWS or TEST_LEGS"
registered=$(ctest --test-dir "$BUILD" -N -L '^leg$' | sed -nE 's/^ *Test +#[0-9]+: leg\.([a-z0-9_]+)$/\1/p' | sort)
if [[ -n $registered ]]; then
  [[ $registered == "$(printf '%s\n' "${TEST_LEGS[@]}" | sort)" ]] ||
    fail "the legs registered (${registered//$'\n'/ }) are not TEST_LEGS of ./dots (${TEST_LEGS[*]})"
else
  echo "this build registers no legs (DOTS_LEG_TESTS is off): only the workflows are compared"
fi
presets=$(python3 -c 'import json, sys; print("\n".join(p["name"] for p in json.load(open(sys.argv[1]))["workflowPresets"]))' \
  "$SOURCE_DIR/CMakePresets.json") || fail "CMakePresets.json cannot be read"
for preset in $presets; do
  [[ $preset == build || " ${TEST_WORKFLOWS[*]} ${TEST_LEGS[*]} " == *" $preset "* ]] ||
    fail "the workflow preset $preset is run by no step of ./dots test (TEST_WORKFLOWS in ./dots)"
done
for preset in "${TEST_WORKFLOWS[@]}"; do
  grep -qx "$preset" <<<"$presets" || fail "TEST_WORKFLOWS names $preset, which is no workflow preset"
done

((failures == 0)) && echo "steps: every case as expected"
exit $((failures > 0))
