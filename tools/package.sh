#!/usr/bin/env bash
# Builds the Debian package: a Release build of the programs in a folder of its own, then CPack.
# The last output line is the path of the .deb (install it with: sudo apt install ./FILE).
#
#   tools/package.sh [CMAKE ARGUMENTS...]      (folder: SEALWISE_PACKAGE_DIR, else build-package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Besides the build's packages: dpkg-shlibdeps (dpkg-dev) computes Depends, file finds the
# programs among the installed files.
"$root/tools/install-deps.sh" dpkg-dev file
build=${SEALWISE_PACKAGE_DIR:-$root/build-package}
# Hardened as Debian's own programs are: checked buffer functions, stack protector, relocations
# read-only and bound at start.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSEALWISE_BUILD_TESTS=OFF \
  -DSEALWISE_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" "$@"
cmake --build "$build" -j2
rm -f "$build"/sealwise_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/sealwise_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
echo "${debs[0]}"
