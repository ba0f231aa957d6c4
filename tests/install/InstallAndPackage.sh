#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package, then checks what a
# desktop and a package manager see: the file list, the validators' verdicts, the manual pages,
# the package's dependencies, and the installed programs running from the prefix.
#   tests/install/InstallAndPackage.sh BUILD_DIR VERSION
set -uo pipefail
build="${1:?usage: InstallAndPackage.sh BUILD_DIR VERSION}"
version="${2:?usage: InstallAndPackage.sh BUILD_DIR VERSION}"
work=$(mktemp -d /tmp/lumeko-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

id=example.norvane.lumeko
expected="bin/lumeko
bin/lumeko-codec
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/24x24/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/lumeko-codec.1.gz
share/man/man1/lumeko.1.gz
share/metainfo/$id.metainfo.xml"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { fail "cmake --install: $(tail -n 3 "$work/install.log")"; }
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(LC_ALL=C sort <<<"$expected")" ] && pass "install tree" ||
  fail "install tree differs:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$installed"))"

out=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] && pass "desktop entry" || fail "desktop-file-validate: $out"
# The id's first part is the reserved test domain "example", which the validator's list of
# top-level domains does not hold: that one notice is expected, nothing else.
out=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" 2>&1)
code=$?
others=$(grep -E '^[EWIP]: ' <<<"$out" | grep -v ': cid-maybe-not-rdns ')
[ $code -eq 0 ] && [ -z "$others" ] && pass "AppStream metadata" || fail "appstreamcli: $out"
for page in "$prefix"/share/man/man1/*.1.gz; do
  out=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] && pass "manual page $(basename "$page")" || fail "man --warnings $(basename "$page"): $out"
done

# The installed programs run from the prefix, with nothing of the build tree.
for program in lumeko lumeko-codec; do
  out=$(cd / && "$prefix/bin/$program" --version 2>&1)
  [ "$out" = "$program $version" ] && pass "$program --version" || fail "$program --version: $out"
done
head -c $((16 * 8 * 2)) /dev/zero | tr '\0' '\200' >"$work/frame.uyvy"
(cd / && "$prefix/bin/lumeko-codec" jpeg --size 16x8 "$work/frame.uyvy" "$work/frame.jpg") &&
  [ "$(head -c 2 "$work/frame.jpg" | od -An -tx1 | tr -d ' ')" = "ffd8" ] && pass "installed lumeko-codec encodes" ||
  fail "the installed lumeko-codec does not encode"

# The package: the same files under /usr, and the libraries the programs link found by
# dpkg-shlibdeps beside the GStreamer plugins named by hand.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -n 5 "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name "lumeko_${version}_*.deb" | head -n 1)
if [ -z "$deb" ]; then
  fail "no package lumeko_${version}_*.deb"
else
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
  [ "$listed" = "$(LC_ALL=C sort <<<"$expected")" ] && pass "package file list" ||
    fail "package files differ:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$listed"))"
  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
  for needed in libc6 libstdc++6 libsdl2-2.0-0 libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
    grep -qxF "$needed" <<<"$names" && pass "depends on $needed" || fail "Depends lacks $needed: $depends"
  done
fi

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
