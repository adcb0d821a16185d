#!/usr/bin/env bash
# The rules of the source tree that the compiler does not check:
#   format   every C++ source and header is as clang-format 14 leaves it (.clang-format)
#   layers   the folders include only downwards: base < math < gfx < scene < app, and
#            tests, tools, bench and fuzz above them; gfx/fast is part of gfx
#   tidy BUILD     every source the build compiles, and the project's headers it includes,
#                  clean under clang-tidy 14's checks in .clang-tidy (BUILD's compile_commands.json)
#   symbols LIB    no weak or unique symbol in LIB's instruction-set objects (see gfx/fast/forms.h)
#   links    every relative link of the Markdown pages leads to a file of the tree, and to
#            a heading of the page when it names one (#anchor, as the hosts make them)
# usage: tools/check-tree.sh format|layers|tidy BUILD|symbols LIB|links   (exit status 1 names each offender)
set -euo pipefail
# BUILD and LIB are taken from where the rule is run; the rules then work from the tree's root.
arg=${2:-}
[[ -z $arg || $arg == /* ]] || arg=$PWD/$arg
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
tidy)
  build=$arg
  [[ -f $build/compile_commands.json ]] || { echo "check-tree: no compile_commands.json in '$build'" >&2; exit 2; }
  tool=$(command -v clang-tidy-14 || command -v clang-tidy || true)
  [[ -n $tool ]] || { echo "check-tree: clang-tidy-14 is not installed" >&2; exit 1; }
  "$tool" --version | grep -q 'version 14\.' || { echo "check-tree: $tool is not clang-tidy 14" >&2; exit 1; }
  # The build's own sources, not what it generates into its directory.
  root=$(pwd)
  mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
root = os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root + os.sep) and "/build/" not in path[len(root):] and path not in seen:
        seen.add(path)
        print(path)
PY
  )
  ((${#files[@]})) || { echo "check-tree: '$build' compiles no source of this tree" >&2; exit 1; }
  # clang-tidy counts the warnings it keeps quiet (the libraries' headers) on standard
  # error; only its findings are shown.
  if ! printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "${DOTS_TIDY_JOBS:-4}" "$tool" -p "$build" --quiet \
    2> >(grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2); then
    echo "check-tree: clang-tidy found the places above (.clang-tidy says why each check is kept)" >&2
    exit 1
  fi
  echo "check-tree: ${#files[@]} sources clean under clang-tidy"
  ;;
symbols)
  lib=$arg
  [[ -f $lib ]] || { echo "check-tree: no library '$lib'" >&2; exit 2; }
  # A weak (V, W) or unique (u) symbol is one the linker may take from any object that has
  # it; one compiled with an instruction set's flags could then run where that set is missing.
  listing=$(nm -A "$lib")
  objects=$(grep -cE '_(sse2|ssse3|sse41|avx2|neon)\.cpp\.o(bj)?:' <<<"$listing" || true)
  ((objects > 0)) || { echo "check-tree: '$lib' has no instruction-set objects" >&2; exit 1; }
  # The personality routine's reference is data the compiler makes alike in every object.
  if bad=$(grep -E '_(sse2|ssse3|sse41|avx2|neon)\.cpp\.o(bj)?:' <<<"$listing" | grep -E ' [uVW] ' |
    grep -v ' DW\.ref\.__gxx_personality_v0$'); then
    echo "$bad" >&2
    echo "check-tree: the instruction-set objects above export weak or unique symbols; give those helpers internal linkage" >&2
    exit 1
  fi
  echo "check-tree: no weak or unique symbol in the instruction-set objects of $(basename "$lib")"
  ;;
links)
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    pages=$(git ls-files -- '*.md')
  else
    pages=$(find . -path ./build -prune -o -name '*.md' -print | sed 's#^\./##')
  fi
  # shellcheck disable=SC2086
  python3 - $pages <<'PY'
import os, re, sys

def anchors(path):
    # A heading's anchor: lower case, punctuation but hyphens and underscores dropped,
    # spaces as hyphens; outside code blocks only.
    found, fenced = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            text = line.lstrip("#").strip().lower().replace("`", "")
            found.add(re.sub(r"[^\w\- ]", "", text).replace(" ", "-"))
    return found

bad = 0
for page in sys.argv[1:]:
    fenced = False
    for n, line in enumerate(open(page, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(full):
                print(f"{page}:{n}: {target}: no file {full}", file=sys.stderr)
                bad += 1
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                print(f"{page}:{n}: {target}: no heading #{anchor} in {full}", file=sys.stderr)
                bad += 1
if bad:
    sys.exit("check-tree: the links above lead nowhere")
print(f"check-tree: every link of {len(sys.argv) - 1} pages leads somewhere")
PY
  ;;
*)
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
esac
