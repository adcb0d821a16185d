# The shell that ./dots, the legs of its tests and the dependency recipes share: running as
# root, installing what is missing, progress lines, a leg's checks and its scratch directory.
# Sourced, not run; NAME heads the progress lines ("web [  12 s]: ...").
#
#   . tools/lib.sh NAME

lib_name=${1:?usage: . tools/lib.sh NAME}
lib_start=$SECONDS
lib_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { printf '%s [%4d s]: %s\n' "$lib_name" $((SECONDS - lib_start)) "$*" >&2; }
die() {
  say "error: $*"
  exit 1
}

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
has_candidate() { apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'; }

# Refreshes the package lists, and says so to the scripts this one starts.
apt_update() {
  say "apt-get update"
  as_root apt-get update -q >&2
  export DOTS_APT_UPDATED=1
}

# install_missing [--no-recommends] PACKAGE...: installs those that are not installed. Before
# installing, the lists are refreshed once a run (./dots test and the legs it starts share
# one refresh): a machine's lists can be old enough that apt offers a version the archive no
# longer serves, which no look at apt's candidates would show. They are refreshed again
# when apt knows no candidate for something missing (an architecture just added).
install_missing() {
  local options=(-y -q) missing=() p refresh=0
  if [[ ${1:-} == --no-recommends ]]; then
    options+=(--no-install-recommends)
    shift
  fi
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  [[ ${DOTS_APT_UPDATED:-0} == 1 ]] || refresh=1
  for p in "${missing[@]}"; do has_candidate "$p" || refresh=1; done
  ((refresh == 0)) || apt_update
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install "${options[@]}" "${missing[@]}" >&2
}

# run LOG COMMAND...: the command's output appended to LOG; when it fails, the log's last
# lines on standard error and status 1.
run() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (last lines of $log follow)"
    tail -n 40 "$log" >&2
    return 1
  fi
}

# configure_preset PRESET BUILD_DIR [INPUT...]: cmake --preset PRESET, from a fresh cache when
# the presets, the toolchain files or an INPUT (a dependency prefix) changed since BUILD_DIR
# was last configured: a cache keeps the values a preset no longer sets and the paths found
# under another prefix. A fresh cache rebuilds every object, so only then.
configure_preset() {
  local preset=$1 build=$2 key fresh=()
  shift 2
  [[ $build == /* ]] || build=$lib_repo/$build
  key=$({ cat "$lib_repo/CMakePresets.json" "$lib_repo"/cmake/toolchains/*; printf '%s\n' "$@"; } | sha256sum)
  if [[ ! -f $build/CMakeCache.txt || $(cat "$build/.dots-configured" 2>/dev/null) != "$key" ]]; then
    [[ -f $build/CMakeCache.txt ]] && say "the presets or the dependencies changed: configuring $build afresh"
    fresh=(--fresh)
  fi
  (cd "$lib_repo" && cmake --preset "$preset" "${fresh[@]}") || return 1
  echo "$key" >"$build/.dots-configured"
}

# native_tools: DOTS_RENDER, IMAGE_CHECK and XTOOL, the native tools a leg compares with, as
# CTest gives them (ctest --preset legs); run by hand, a leg has them built here with the
# release preset.
native_tools() {
  [[ -z ${DOTS_RENDER:-} || -z ${IMAGE_CHECK:-} || -z ${XTOOL:-} ]] || return 0
  local log=$work/logs/native-build.log
  say "the native tools, from the release preset"
  run "$log" cmake --preset release || die "configuring the release preset failed"
  run "$log" cmake --build --preset release -j "$jobs" --target dots_render image_check xtool ||
    die "building the native tools failed"
  DOTS_RENDER=$lib_repo/build/release/tools/dots_render
  IMAGE_CHECK=$lib_repo/build/release/tests/image_check
  XTOOL=$lib_repo/build/release/tests/xtool
}

# same_frame A.png B.png DIGEST_A DIGEST_B: two builds drew one picture below row 40 (above
# it the timing text), all four bytes, and gave it one digest.
same_frame() {
  echo "digests ${3:-none} and ${4:-none}"
  "$IMAGE_CHECK" same "$1" "$2" 40 && [[ -n $3 && $3 == "$4" ]]
}

# --- a leg of the tests: a scratch directory, checks and timings -----------------------------

passed=0
failed=0
timings=()

# leg_begin: the scratch directory $work (with logs/), removed when the leg ends unless it
# failed or DOTS_<NAME>_KEEP=1. A leg that starts processes of its own ends them in its
# leg_cleanup, which the end calls first.
leg_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/dots-$lib_name.XXXXXX")
  mkdir -p "$work/logs"
  trap leg_exit EXIT
  trap 'exit 130' INT TERM
}
leg_cleanup() { :; }
leg_exit() {
  local rc=$? keep
  leg_cleanup || true
  keep=DOTS_${lib_name^^}_KEEP
  keep=${keep//-/_}
  if ((rc)) || [[ ${!keep:-0} == 1 ]]; then say "pictures and logs kept in $work"; else rm -rf "$work"; fi
  exit "$rc"
}

# check NAME COMMAND...: one line, PASS or FAIL NAME; the command's output goes to the leg's
# checks.log, and when it fails its last lines are shown too.
check() {
  local name=$1 out=$work/logs/check.out
  shift
  if "$@" >"$out" 2>&1; then
    passed=$((passed + 1))
    say "PASS $name"
  else
    failed=$((failed + 1))
    say "FAIL $name"
    tail -n 5 "$out" | sed 's/^/    | /' >&2
  fi
  { echo "--- $name"; cat "$out"; } >>"$work/logs/checks.log"
}

# timed NAME SECONDS: a line of the leg's timings.
timed() { timings+=("$(printf '  %-40s %5d s' "$1" "$2")"); }

# leg_end: the timings and "NAME: N passed, M failed"; status 1 when a check failed.
leg_end() {
  echo "$lib_name timings ($jobs jobs):"
  ((${#timings[@]} == 0)) || printf '%s\n' "${timings[@]}"
  printf '  %-40s %5d s\n' total $((SECONDS - lib_start))
  echo "$lib_name: $passed passed, $failed failed"
  ((failed == 0))
}

# How many jobs a build takes, unless the script says: as CMake's own variable says, else
# one a processor.
: "${jobs:=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"

# --- steps of a long run: each timed, one line each at the end -------------------------------

# ./dots test runs its workflows and legs as steps, going on past a failed one so that one
# run shows every failure. steps_begin TITLE FILE NAME... declares them in order and arms
# the summary, which is printed however the shell ends: each step's result and time, then
# the total; the status is 1 when a step failed or did not run (an early exit, Ctrl-C),
# else the shell's own. FILE (none for no file) keeps the summary of the last run that
# ended with every step passed or skipped, for the next run to quote.
step_names=()
declare -A step_result=() step_time=()
step_current=

steps_begin() {
  steps_title=$1 steps_file=$2
  shift 2
  step_names=("$@")
  steps_start=$SECONDS
  trap steps_exit EXIT
  trap 'exit 130' INT TERM
}

# step NAME COMMAND...: runs the command as step NAME; its status is the command's.
step() {
  local name=$1 rc=0
  shift
  step_current=$name step_t0=$SECONDS
  "$@" || rc=$?
  step_current=
  step_time[$name]=$((SECONDS - step_t0))
  if ((rc == 0)); then step_result[$name]=passed; else step_result[$name]=FAILED; fi
  return "$rc"
}

# step_skip NAME WHY: the step is left out, and the summary says why.
step_skip() { step_result[$1]="skipped ($2)"; }

# steps_summary STATUS: the summary's lines, to standard output; its status is 1 when a step
# failed or did not run, or STATUS (the shell's) is not 0.
steps_summary() {
  local name result failed=0 total=$((SECONDS - steps_start))
  echo "$steps_title: summary"
  for name in "${step_names[@]}"; do
    result=${step_result[$name]:-}
    if [[ -z $result ]]; then
      if [[ $name == "$step_current" ]]; then
        result=stopped step_time[$name]=$((SECONDS - step_t0))
      else
        result="not run"
      fi
      failed=$((failed + 1))
    fi
    [[ $result != FAILED ]] || failed=$((failed + 1))
    if [[ -n ${step_time[$name]:-} ]]; then
      printf '  %-10s %-8s %6d s\n' "$name" "$result" "${step_time[$name]}"
    else
      printf '  %-10s %s\n' "$name" "$result"
    fi
  done
  if ((failed || $1)); then result=FAILED; else result=passed; fi
  printf '  %-10s %-8s %6d s (%d min %d s)\n' total "$result" "$total" $((total / 60)) $((total % 60))
  [[ $result == passed ]]
}

steps_exit() {
  local rc=$? out
  trap - EXIT
  if out=$(steps_summary "$rc"); then
    [[ $steps_file == none ]] ||
      { mkdir -p "$(dirname "$steps_file")" && { date -u '+%Y-%m-%d %H:%M UTC'; echo "$out"; } >"$steps_file"; } || true
  else
    ((rc != 0)) || rc=1
  fi
  echo
  echo "$out"
  exit "$rc"
}
