#!/usr/bin/env bash
# The rules of the source tree that the compiler does not check:
#   format   every C++ source and header is as clang-format 14 leaves it (.clang-format)
#   layers   the folders include only downwards: base < math < gfx < scene < app, and
#            tests, tools, bench and fuzz above them; gfx/fast is part of gfx
# usage: tools/check-tree.sh format|layers   (exit status 1 names each offending file)
set -euo pipefail
cd "$(dirname "$0")/.."

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h'
  else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's#^\./##'
  fi
}

case "${1:-}" in
format)
  tool=$(command -v clang-format-14 || command -v clang-format || true)
  [[ -n $tool ]] || { echo "check-tree: clang-format-14 is not installed" >&2; exit 1; }
  "$tool" --version | grep -q 'version 14\.' || { echo "check-tree: $tool is not clang-format 14" >&2; exit 1; }
  mapfile -t files < <(sources)
  if ! "$tool" --dry-run --Werror "${files[@]}"; then
    echo "check-tree: the files above are not formatted; run: $tool -i <file>" >&2
    exit 1
  fi
  echo "check-tree: ${#files[@]} files formatted"
  ;;
layers)
  # Which project folders each folder may include from.
  declare -A may=(
    [base]="base" [math]="math" [gfx]="base math gfx" [scene]="base math gfx scene"
    [app]="base math gfx scene app"
  )
  bad=0
  while IFS= read -r file; do
    top=${file%%/*}
    allowed=${may[$top]:-}
    [[ -n $allowed ]] || continue  # tests, tools, bench, fuzz: anything below them
    while IFS= read -r included; do
      folder=${included%%/*}
      [[ $included == */* ]] || continue
      if [[ " $allowed " != *" $folder "* ]]; then
        echo "check-tree: $file includes \"$included\": $top/ may include only from: $allowed" >&2
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(sources)
  ((bad == 0)) || exit 1
  echo "check-tree: every include goes downwards"
  ;;
*)
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
esac
