#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package, then checks what a
# desktop and a package manager see: the file list, the validators' verdicts, the manual pages,
# the package's dependencies, copyright file and changelog, lintian's verdict, the programs'
# hardening, and the installed programs running from the prefix.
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

# A program, installed or packaged, is a position-independent executable with full RELRO
# (relocations bound at start, then read-only), calls the checked forms of the C library's
# functions (_FORTIFY_SOURCE) and has the stack protector.
check_hardening() {  # FILE LABEL
  local file="$1" label="$2" header dynamic segments symbols
  header=$(readelf -hW "$file" 2>&1)
  dynamic=$(readelf -dW "$file" 2>&1)
  segments=$(readelf -lW "$file" 2>&1)
  symbols=$(readelf --dyn-syms -W "$file" 2>&1)
  grep -qE '^ *Type: +DYN ' <<<"$header" && grep -qE '\(FLAGS_1\) +Flags:.* PIE( |$)' <<<"$dynamic" &&
    pass "$label is a position-independent executable" ||
    fail "$label is not a position-independent executable: $(grep -E 'Type:|FLAGS' <<<"$header$dynamic")"
  grep -qE '^ *GNU_RELRO ' <<<"$segments" && pass "$label has GNU_RELRO" || fail "$label has no GNU_RELRO segment"
  grep -qE '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW( |$)' <<<"$dynamic" && pass "$label binds now" ||
    fail "$label does not bind now: $(grep -E 'FLAGS' <<<"$dynamic")"
  local checked
  checked=$(grep -oE ' UND __[a-z0-9_]+_chk@' <<<"$symbols" | sed 's/ UND //; s/@$//' | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ -n "$checked" ] && pass "$label calls checked functions: $checked" || fail "$label calls no __*_chk function"
  grep -qE ' UND __stack_chk_fail@' <<<"$symbols" && pass "$label calls __stack_chk_fail" ||
    fail "$label does not call __stack_chk_fail"
}
for tool in readelf lintian dpkg-parsechangelog /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup-debian installs it"
done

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

for program in lumeko lumeko-codec; do
  check_hardening "$prefix/bin/$program" "installed $program"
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
  # The package alone carries its copyright file and changelog.
  packaged="$expected
share/doc/lumeko/changelog.gz
share/doc/lumeko/copyright"
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
  [ "$listed" = "$(LC_ALL=C sort <<<"$packaged")" ] && pass "package file list" ||
    fail "package files differ:"$'\n'"$(diff <(LC_ALL=C sort <<<"$packaged") <(echo "$listed"))"
  dpkg-deb -x "$deb" "$work/unpacked"
  for program in lumeko lumeko-codec; do
    check_hardening "$work/unpacked/usr/bin/$program" "packaged $program"
  done

  # A native package: its version is the project's, and so is its changelog's one entry.
  package_version=$(dpkg-deb -f "$deb" Version)
  changelog_version=$(zcat "$work/unpacked/usr/share/doc/lumeko/changelog.gz" | dpkg-parsechangelog -l- -S Version 2>&1)
  [ "$package_version" = "$version" ] && [ "$changelog_version" = "$version" ] && pass "package and changelog version $version" ||
    fail "versions differ: project $version, package $package_version, changelog $changelog_version"

  # The copyright file in Debian's machine-readable format, read by python3-debian's strict
  # parser: the format known, every paragraph whole, every license named in a Files paragraph
  # given its text there or in a License paragraph of its own.
  out=$(/usr/bin/python3 -W error - "$work/unpacked/usr/share/doc/lumeko/copyright" 2>&1 <<'PYTHON'
import re, sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f, strict=True)
if not copyright.header.known_format():
    sys.exit(f"format not known: {copyright.header.format}")
standalone = {p.license.synopsis for p in copyright.all_license_paragraphs()}
files = list(copyright.all_files_paragraphs())
if not any("*" in p.files for p in files):
    sys.exit("no Files: * paragraph")
for p in files:
    for name in re.split(r"\s+(?:or|and)\s+|,\s*", p.license.synopsis):
        if not p.license.text and name not in standalone:
            sys.exit(f"license {name} of Files: {' '.join(p.files)} has no text")
PYTHON
)
  [ $? -eq 0 ] && [ -z "$out" ] && pass "machine-readable copyright file" || fail "copyright file: $out"

  # lintian, with its default profile: no error and no warning.
  out=$(lintian --info --fail-on error,warning "$deb" 2>&1)
  code=$?
  echo "lintian's output:"$'\n'"$out"
  [ $code -eq 0 ] && ! grep -qE '^[EW]: ' <<<"$out" && pass "lintian" || fail "lintian (exit $code) reports errors or warnings"

  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
  for needed in libc6 libstdc++6 libsdl2-2.0-0 libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
    grep -qxF "$needed" <<<"$names" && pass "depends on $needed" || fail "Depends lacks $needed: $depends"
  done
fi

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
