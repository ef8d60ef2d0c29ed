#!/usr/bin/env bash
# Proves that the set-up's package list covers everything the build reads from /usr.
#
#   tools/check-packages.sh BUILD_DIR [--packages FILE]
#
# It gathers the files under /usr that the build reads: the CMake package and module files read
# while configuring (a traced configure into a scratch folder), the headers the compiler read
# (Ninja's dependency log of BUILD_DIR), and the tools and libraries named by the build's commands,
# its CMake cache and its autogen steps (compilers, ninja, moc, linked libraries). Each file is mapped to its Debian package; a package that is
# neither in the list, nor pulled in by the list through Depends/Pre-Depends (recommends are not
# installed), nor part of every Debian system (essential or required) makes the check fail, naming
# the package and a file it provides. A CI machine with extra packages cannot see such a gap, so
# this check is what keeps the README's set-up honest.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=""
packages="$root/tools/packages.txt"
while [ $# -gt 0 ]; do
  case "$1" in
    --packages) packages=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
[ -n "$build" ] && [ -f "$build/build.ninja" ] || {
  echo "usage: $0 BUILD_DIR [--packages FILE]  (BUILD_DIR: a built Ninja build folder)" >&2
  exit 2
}
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Keeps existing regular files under /usr (not /usr/local: no package owns it), one per line,
# with ".." folded away but symbolic links kept, since dpkg knows files by the links' names too.
usr_files() {
  grep -o '/usr/[^"[:space:];,)]*' | grep -v '^/usr/local/' | sort -u |
    while IFS= read -r path; do
      [ -f "$path" ] && realpath -s -m -- "$path"
    done | sort -u
}

configure_trace() {
  cmake -S "$root" -B "$work/configure" -G Ninja -DSEALWISE_BUILD_TESTS=ON \
    -DSEALWISE_BUILD_BENCH=ON --trace-format=json-v1 --trace-redirect="$work/trace.json" \
    >"$work/configure.log" 2>&1 || {
    echo "check-packages: the traced configure failed:" >&2
    tail -n 20 "$work/configure.log" >&2
    exit 1
  }
  grep -o '"file":"[^"]*"' "$work/trace.json" | sed 's/^"file":"//; s/"$//'
}

{
  configure_trace
  ninja -C "$build" -t deps
  ninja -C "$build" -t commands
  # The build tool, pkg-config and the libraries it named, and the Qt code generators that the
  # autogen steps run: none of them is on a command line. (Other cache entries can name what an
  # optional search happened to find on this machine without the build using it.)
  grep -E '^(CMAKE_MAKE_PROGRAM|PKG_CONFIG_EXECUTABLE|pkgcfg_lib_[^:]*):' "$build/CMakeCache.txt"
  find "$build" -name AutogenInfo.json -exec cat {} +
} | usr_files >"$work/files"

# File -> package, asked in batches (one dpkg query per file would take minutes). dpkg knows
# some files under /lib, and some (library links made by ldconfig, alternatives) only under the
# name their links point to: files not found under their own name are asked again under those.
tab=$(printf '\t')

# Reads the files still unowned, asks dpkg under the name "$@" gives each, and records the
# owners found (package<TAB>file) and the files still unowned.
ask_dpkg_as() {
  local file name
  while IFS= read -r file; do
    name=$("$@" "$file") || true
    [ -n "$name" ] && printf '%s\t%s\n' "$name" "$file"
  done <"$work/unowned" | sort -t "$tab" -k1,1 >"$work/pairs"
  # dpkg-query fails when any name is unknown: those are asked again under another name.
  { cut -f1 "$work/pairs" | xargs -r -d '\n' dpkg-query -S -- 2>/dev/null || true; } |
    { grep -v '^diversion by' || true; } | sed "s|^\(.*\): \(/.*\)\$|\2$tab\1|" |
    sort -t "$tab" -k1,1 | join -t "$tab" - "$work/pairs" |
    while IFS="$tab" read -r _ pkgs file; do
      tr ',' '\n' <<<"$pkgs" | sed "s/^ *//; s/:.*//; s|\$|$tab$file|"
    done >>"$work/owners"
  cut -f2 "$work/owners" | sort -u | comm -23 "$work/unowned" - >"$work/still"
  mv "$work/still" "$work/unowned"
}
same_name() { echo "$1"; }
without_usr() { echo "${1#/usr}"; }
link_target() { realpath -e -- "$1"; }

: >"$work/owners"
cp "$work/files" "$work/unowned"
ask_dpkg_as same_name
ask_dpkg_as without_usr
ask_dpkg_as link_target

# What a fresh Debian 12 machine gets from the list: the packages, everything they depend on,
# and the packages every Debian system has.
listed=$(grep -v '^[[:space:]]*\(#\|$\)' "$packages" | tr -d '[:blank:]')
{
  echo "$listed"
  # shellcheck disable=SC2086
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $listed 2>/dev/null | grep -v '^[[:space:]<]' | sed 's/:.*//'
  dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
    awk '$2 == "yes" || $3 == "required" { print $1 }'
} | sort -u >"$work/provided"

missing=$(cut -f1 "$work/owners" | sort -u | comm -23 - "$work/provided")

read_count=$(wc -l <"$work/files")
package_count=$(cut -f1 "$work/owners" | sort -u | wc -l)
echo "check-packages: the build reads $read_count files under /usr from $package_count packages" \
  "($(wc -l <"$work/provided") packages come with the set-up list $packages)"
if [ -s "$work/unowned" ]; then
  echo "check-packages: files no package owns (installed by hand?):" >&2
  sed 's/^/  /' "$work/unowned" >&2
fi
if [ -n "$missing" ]; then
  echo "check-packages: FAILED: the set-up does not install these packages, which the build reads:" >&2
  for pkg in $missing; do
    printf '  %s (e.g. %s)\n' "$pkg" "$(awk -F'\t' -v p="$pkg" '$1 == p { print $2; exit }' \
      "$work/owners")" >&2
  done
  echo "Add them to tools/packages.txt." >&2
  exit 1
fi
[ -s "$work/unowned" ] && exit 1
echo "check-packages: OK, every package the build reads is installed by the set-up"
