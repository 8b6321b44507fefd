#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix and checks the layout a Linux
# user expects: the programs and their files in lib/orlspeedtest/, links in
# bin/ that still find them, valid desktop entry and metainfo, the icon at
# every size, manual pages that format without warnings.
#   install_layout_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
app="$prefix/lib/orlspeedtest"
id=org.orlspeedtest.OrlSpeedTest

for f in orlspeedtest orlspeedtest-cli orlspeedtest-configd orlspeedtest-probe orlspeedtest-server PelmarBugRpt \
    libKSXDownload.so libZuDaradUvori.so libKSXNet.so config.xml orlspeedtest.png Skins/Default/ZidAroziDaruzed.rdb; do
    [[ -f "$app/$f" ]] || fail "$f is not in lib/orlspeedtest"
done
[[ -e "$app/mirror.xml" ]] && fail "the build tree's loopback mirror list was installed"
# The programs look for the worldwide list two folders up from their own.
[[ -f "$app/../../share/orlspeedtest/world.xml" ]] || fail "the worldwide mirror list is not where the programs look"
for p in orlspeedtest orlspeedtest-cli orlspeedtest-logview orlspeedtest-configd orlspeedtest-probe \
    orlspeedtest-server; do
    [[ -e "$build/bin/$p" ]] || continue
    [[ -L "$prefix/bin/$p" ]] || fail "bin/$p is no link"
    [[ "$(readlink "$prefix/bin/$p")" == "../lib/orlspeedtest/$p" ]] || fail "bin/$p points elsewhere"
    [[ -L "$work/stage/usr/bin/$p" && -x "$work/stage/usr/bin/$p" ]] ||
        fail "bin/$p is not a working relative link under DESTDIR"
done
# The programs find their libraries beside themselves, never in a folder of
# the build machine.
for f in "$app"/*; do
    [[ -f "$f" && -x "$f" ]] || continue
    runpath=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    [[ -z "$runpath" || "$runpath" =~ ^(\$ORIGIN:?)+$ ]] || fail "$(basename "$f") searches libraries in $runpath"
done
# The libraries are copied byte for byte: their signatures sit at their ends.
for lib in libKSXDownload.so libKSXNet.so; do
    cmp -s "$build/bin/$lib" "$app/$lib" || fail "$lib changed on install"
done

# Started through the link, the program finds its libraries beside its
# target (it would not start otherwise); given a mirror list that names no
# mirror it stops before probing anything.
printf '<?xml version="1.0"?>\n' >"$app/mirror.xml"
status=0
"$prefix/bin/orlspeedtest-cli" --mirrors "$app/mirror.xml" >/dev/null 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "orlspeedtest-cli through its link gave $status, not 3"
rm "$app/mirror.xml"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo"
grep -q "^Icon=$id$" "$prefix/share/applications/$id.desktop" || fail "desktop entry names another icon"
grep -q "^StartupWMClass=orlspeedtest$" "$prefix/share/applications/$id.desktop" ||
    fail "the desktop entry's window class is not the program's"
for lang in en de; do
    [[ -f "$prefix/share/locale/$lang/LC_MESSAGES/orlspeedtest.mo" ]] || fail "the $lang catalogue"
done
[[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ]] || fail "scalable icon"
for size in 16 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [[ -f "$png" ]] || fail "icon ${size}x${size} missing"
    # Width and height are the two big-endian words at bytes 16..23 of a PNG.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [[ "$dims" == "${size}x${size}" ]] || fail "icon ${size}x${size} is $dims"
done
for page in orlspeedtest orlspeedtest-cli orlspeedtest-logview orlspeedtest-configd \
    orlspeedtest-probe orlspeedtest-server; do
    man="$prefix/share/man/man1/$page.1"
    [[ -f "$man" ]] || fail "manual page $page"
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$man" 2>&1)
    [[ -z "$warnings" ]] || fail "manual page $page: $warnings"
done
# The server's unit starts the installed program, and systemd reads it cleanly.
unit="$prefix/lib/systemd/system/orlspeedtest-server.service"
[[ -f "$unit" ]] || fail "the server's systemd unit"
grep -q "^ExecStart=$prefix/bin/orlspeedtest-server\( \|$\)" "$unit" ||
    fail "the server's unit starts $(grep ^ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
    verify=$(systemd-analyze verify --man=no "$unit" 2>&1 | grep -v "Failed to .*bus\|not running" || true)
    [[ -z "$verify" ]] || fail "the server's unit: $verify"
fi
# The hourly measurement: a user service that starts the installed program
# and its timer, both read cleanly by systemd.
user_units="$prefix/lib/systemd/user"
for f in orlspeedtest-cli.service orlspeedtest-cli.timer; do
    [[ -f "$user_units/$f" ]] || fail "the user unit $f is not in lib/systemd/user"
done
grep -q "^ExecStart=$prefix/bin/orlspeedtest-cli " "$user_units/orlspeedtest-cli.service" ||
    fail "the measurement's unit starts $(grep ^ExecStart "$user_units/orlspeedtest-cli.service")"
grep -q "^RandomizedDelaySec=" "$user_units/orlspeedtest-cli.timer" || fail "the timer has no randomized delay"
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian's systemd package)"
verify=$(cd "$user_units" && systemd-analyze verify --man=no orlspeedtest-cli.timer orlspeedtest-cli.service 2>&1 |
    grep -v "Failed to .*bus\|not running" || true)
[[ -z "$verify" ]] || fail "the measurement's units: $verify"
echo "install layout ok"
