# Debian's source packages for the recipes that build our dependencies from them
# (tools/web/build-deps.sh, tools/windows/build-deps.sh): deb-src entries, and the newest
# version of a source package that the archive serves. Sourced, not run, after tools/lib.sh.
# The caller sets `sources` (the directory the source files go to) and `mode` (build, or
# print: use only what is there).

apt_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)

has_deb_src() {
  local f
  for f in "${apt_files[@]}"; do
    [[ -f $f ]] || continue
    grep -qE '^[[:space:]]*deb-src[[:space:]]|^Types:.*\bdeb-src\b' "$f" && return 0
  done
  return 1
}

# Mirror the system's Debian "deb" entries as "deb-src" for the same suites,
# in both the one-line and the deb822 formats. PROBE is a source package that
# the lists must know afterwards (else they are refreshed).
ensure_deb_src() {
  local probe=$1 added=0 f out
  if ! has_deb_src; then
    out=$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [[ -f $f ]] || continue
            sed -nE '/debian/s/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
          done)
    if [[ -n $out ]]; then
      say "adding deb-src lines to /etc/apt/sources.list.d/dots-deb-src.list"
      printf '%s\n' "$out" | as_root tee /etc/apt/sources.list.d/dots-deb-src.list >/dev/null
      added=1
    fi
    out=$(for f in /etc/apt/sources.list.d/*.sources; do
            [[ -f $f ]] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /URIs:[^\n]*debian/ && /(^|\n)Types:([^\n]*[ \t])?deb([ \t][^\n]*)?(\n|$)/ {
                   sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
          done)
    if [[ -n $out ]]; then
      say "adding deb-src stanzas to /etc/apt/sources.list.d/dots-deb-src.sources"
      printf '%s\n' "$out" | as_root tee /etc/apt/sources.list.d/dots-deb-src.sources >/dev/null
      added=1
    fi
    ((added)) || die "found no Debian 'deb' entry to mirror as deb-src"
  fi
  if ((added)) || [[ -z $(apt-cache showsrc "$probe" 2>/dev/null) ]]; then
    apt_update
  fi
}

# Known versions of a source package, newest first.
src_versions() {
  local -a vs=() sorted=()
  local v i
  mapfile -t vs < <(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u)
  for v in "${vs[@]}"; do
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done
  printf '%s\n' "${sorted[@]}"
}

apt_refreshed=0

dsc_of() { echo "$sources/${1}_${2#*:}.dsc"; }

# Picks the newest version of a source package whose files we have or can get.
# The archive may list a version whose files it does not serve (seen with
# bookworm-security): that version is remembered as unavailable and the next
# one is tried, so later runs resolve the same version without the network.
# Only a 404 counts as "not served"; any other failure (a busy or stale apt
# cache, say) stops the run instead of wrongly ruling a version out for good.
resolve_source() {
  local pkg=$1 v log=$sources/fetch.log attempt=$sources/fetch-last.log
  while read -r v; do
    [[ -n $v ]] || continue
    [[ -f $(dsc_of "$pkg" "$v") ]] && { echo "$v"; return 0; }
    grep -qxF "$pkg=$v" "$sources/unavailable" 2>/dev/null && continue
    [[ $mode == build ]] || return 1
    say "fetching source $pkg=$v"
    if (cd "$sources" && apt-get source --download-only -q "$pkg=$v") >"$attempt" 2>&1 \
        && [[ -f $(dsc_of "$pkg" "$v") ]]; then
      cat "$attempt" >>"$log"
      echo "$v"; return 0
    fi
    cat "$attempt" >>"$log"
    if ! grep -q '404 *Not Found' "$attempt"; then
      # Another job's dpkg --add-architecture leaves apt's cache stale until an
      # update (seen here): refresh the lists once and try the same version again.
      if ((!apt_refreshed)); then
        say "  apt-get source failed; refreshing the package lists and retrying"
        apt_update
        apt_refreshed=1
        resolve_source "$pkg"
        return
      fi
      say "  apt-get source $pkg=$v failed:"
      tail -n 5 "$attempt" >&2
      return 1
    fi
    say "  $pkg=$v is listed but not served by the archive; trying an older version"
    echo "$pkg=$v" >>"$sources/unavailable"
  done < <(src_versions "$pkg")
  return 1
}
