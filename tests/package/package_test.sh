#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as a user gets them: built from a clean copy of the
# tree with dpkg-buildpackage (the tests run during the build, as dh runs
# them), checked by lintian (no errors), installed with apt-get, and the
# installed programs run: the window under Xvfb and the command-line test
# against nginx on loopback, with SelfProtect on, and a changed engine
# refused. Everything installed is removed again at the end.
#   package_test.sh SOURCE_DIR DEV_BUILD_DIR
# As root (dpkg -i); the dev build provides the store helper of the e2e test.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "skipped: installing a package takes root"; exit 0; }

work=$(mktemp -d)
installed=()
cleanup() {
    if [[ ${#installed[@]} -gt 0 ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y "${installed[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# What git tracks (and what it would, in a working tree), nothing built.
mkdir "$work/orlspeedtest"
(cd "$src" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$src" && tar --null -T - -cf -) | tar -C "$work/orlspeedtest" -xf -
jobs=$(nproc)
echo "=== package: dpkg-buildpackage (tests included)"
if ! (cd "$work/orlspeedtest" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b) \
    >"$work/build.log" 2>&1; then
    tail -n 150 "$work/build.log"
    fail "dpkg-buildpackage"
fi
grep -E "tests passed|tests failed" "$work/build.log" || true
debs=("$work"/*.deb)
ls -l "${debs[@]}"

echo "=== package: lintian"
lintian --fail-on error --info "$work"/*.changes | tee "$work/lintian.txt" || fail "lintian reports errors"

# A machine without a desktop that installs the tools gets no SDL, and
# neither does the command-line test.
for pkg in orlspeedtest-cli orlspeedtest-tools; do
    deps=$(dpkg-deb -f "$work/${pkg}_"*.deb Depends)
    [[ "$deps" != *sdl* && "$deps" != *SDL* ]] || fail "$pkg depends on SDL: $deps"
done

echo "=== package: install"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}" >"$work/install.log" 2>&1 ||
    { tail -n 50 "$work/install.log"; fail "apt-get install"; }
installed=(orlspeedtest orlspeedtest-cli orlspeedtest-tools)
for f in /usr/bin/orlspeedtest /usr/bin/orlspeedtest-cli /usr/bin/orlspeedtest-server \
    /usr/lib/orlspeedtest/libKSXDownload.so /usr/lib/orlspeedtest/Skins/Default/ZidAroziDaruzed.rdb \
    /usr/lib/systemd/user/orlspeedtest-cli.timer /usr/share/applications/org.orlspeedtest.OrlSpeedTest.desktop \
    /usr/share/locale/de/LC_MESSAGES/orlspeedtest.mo; do
    [[ -e "$f" ]] || fail "$f is not installed"
done
[[ ! -e /usr/lib/orlspeedtest/mirror.xml ]] || fail "the package ships a mirror list"
# Stripped as the package ships them, and signed after that.
if readelf -S /usr/lib/orlspeedtest/libKSXDownload.so | grep -q '\.symtab'; then
    fail "libKSXDownload.so is not stripped"
fi
/usr/bin/orlspeedtest-cli --version
/usr/bin/orlspeedtest --version

echo "=== package: the installed programs"
KSX_E2E_INSTALLED_PREFIX=/usr python3 "$src/tests/e2e/program_e2e.py" "$src" "$build" installed-package
echo "package ok"
