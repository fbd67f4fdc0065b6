#!/usr/bin/env bash
# Makes the Debian package velmora5_<version>_<arch>.deb: the build tree's
# `cmake --install` under /usr in a staging root, the files as Debian's
# helpers leave them (programs and modules stripped, manual pages and the
# changelog compressed, the copyright file), the dependencies computed from
# the programs and modules by dpkg-shlibdeps, then dpkg-deb.
#
#   scripts/make-deb.sh               builds a Release tree in build/deb and packs it
#   scripts/make-deb.sh --tree DIR    packs the built tree DIR as it is (the tests pack CI's own)
#   --out DIR                         where the package goes (default: the tree's folder)
#
# The Release tree is built with Debian's hardening flags (dpkg-buildflags).
# VELMORA_DEB_COMPRESSION (default xz) and VELMORA_DEB_LEVEL (dpkg-deb's
# default when empty) are dpkg-deb's -Z and -z. The last line printed is the
# package's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
package=velmora5

tree=""
out=""
while [ $# -gt 0 ]; do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "make-deb.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ -z "$tree" ]; then
  "$here/scripts/install-deps.sh"
  tree=$here/build/deb
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_BASEDIR=$here
  export CCACHE_NOHASHDIR=true
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
  # Only the libraries a program uses are named, so only those are depended on.
  ldflags="$(dpkg-buildflags --get LDFLAGS) -Wl,--as-needed"
  cmake -S "$here" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" >/dev/null
  cmake --build "$tree" -j "${VELMORA_JOBS:-$(nproc)}"
fi
[ -f "$tree/CMakeCache.txt" ] || { echo "make-deb.sh: $tree is no build tree" >&2; exit 1; }
tree=$(cd "$tree" && pwd)
out=$(mkdir -p "${out:-$tree}" && cd "${out:-$tree}" && pwd)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
moduledir=$(cache VELMORA_INSTALL_MODULEDIR)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
# The programs look for their modules at the path compiled into them.
if [ "$moduledir" != "lib/$multiarch/velmora5" ]; then
  echo "make-deb.sh: the tree puts its modules in $moduledir, not lib/$multiarch/velmora5" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# dpkg-shlibdeps reads debian/control and expects the files in debian/<package>.
root=$stage/debian/$package
DESTDIR=$root cmake --install "$tree" --prefix /usr >/dev/null

# The files as Debian's helpers leave them.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
for program in "$root"/usr/bin/*; do
  chmod 0755 "$program"
  strip --remove-section=.comment --remove-section=.note "$program"
done
modules=("$root/usr/$moduledir"/*.so)
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${modules[@]}"
gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/$package
mkdir -p "$doc"
install -m 0644 "$here/packaging/deb/copyright" "$doc/copyright"
install -D -m 0644 "$here/packaging/deb/lintian-overrides" "$root/usr/share/lintian/overrides/$package"
when=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
{
  printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$version"
  printf '  * Velmora5 %s, packaged from its source tree.\n\n' "$version"
  printf ' -- Velmora5 maintainers <maintainers@velmora.example>  %s\n' "$(LC_ALL=C date -u -R -d "@$when")"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
# The programs' updates are the package manager's (src/core/SystemPackage.h).
echo "$package" >"$root/usr/share/velmora5/system-package"

# Dependencies: what the programs and modules link, as dpkg-shlibdeps finds
# it. Its warnings are left out: the modules take the program's own symbols
# from Velmora5 by design, and Qt's build files name libraries (OpenGL) that
# not every program calls.
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$stage/debian/control"
mkdir -p "$root/DEBIAN"
depends=$(cd "$stage" && dpkg-shlibdeps -O --warnings=0 "debian/$package"/usr/bin/* \
  "debian/$package/usr/$moduledir"/*.so | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no dependency" >&2; exit 1; }
sodium_library=$(cache VELMORA_SODIUM_LIBRARY)
sodium=""
if [ -n "$sodium_library" ]; then
  sodium=$(dpkg -S "$(readlink -f "$sodium_library")" 2>/dev/null | cut -d: -f1 | head -n1)
fi

mkdir -p "$root/DEBIAN"
{
  echo "Package: $package"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: Velmora5 maintainers <maintainers@velmora.example>"
  echo "Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)"
  echo "Depends: $depends"
  # Spelling needs a dictionary, notifications a daemon, Wayland Qt's plugin,
  # the update check libsodium (opened by its soname when a check starts);
  # the client works without each.
  echo "Recommends: hunspell-en-us | hunspell-dictionary, notification-daemon, qt6-wayland${sodium:+, $sodium}"
  echo "Section: net"
  echo "Priority: optional"
  echo "Homepage: https://velmora.example/"
  echo "Description: $(cat "$here/packaging/deb/description")"
} >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb=$out/${package}_${version}_${arch}.deb
level=()
[ -z "${VELMORA_DEB_LEVEL:-}" ] || level=(-z"$VELMORA_DEB_LEVEL")
dpkg-deb --root-owner-group -Z"${VELMORA_DEB_COMPRESSION:-xz}" "${level[@]}" --build "$root" "$deb" >/dev/null
echo "$deb"
