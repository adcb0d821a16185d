#!/usr/bin/env bash
# One sitting of dots_bench on one core, still and turning (--spin), every form set this
# processor runs, in rounds: bench/sitting.py, which ./dots bench runs after building, says
# what it measures, prints and writes. This keeps the older command line; it needs
# build/release and python3. DOTS_SITTING_KEEP=DIR keeps the runs' JSON there.
#
#   bench/sitting.sh [ROUNDS] [CORE]        (CORE: the last one by default)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
command -v python3 >/dev/null || { echo "sitting.sh: needs python3" >&2; exit 1; }
exec python3 "$repo/bench/sitting.py" "$@"
