#!/usr/bin/env bash
# The Debian packages of this build, made by cpack for the /usr prefix as the
# docs/installing.md makes them: five packages of version 18.4.12+<revision>
# (dpkg orders builds by their revision), each holding its own programs, pages and
# changelog; the server and the tool depend on no Qt library; the unit starts
# the packaged server; lintian finds no error but those about what the owner
# still has to give (the maintainer's address, the licence) and those of a
# test build (sanitizers, the run path a build for /usr/local keeps); dpkg
# installs, removes and purges the server package without touching what it
# did not make (deb_install_check.sh).
#
# deb_test.sh BUILD_DIR. Exits 77, skipped, without dpkg-deb or lintian.
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps --test installs it)"
    exit 77
  fi
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv-deb.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The build's own package settings, for the /usr prefix of a package whatever
# prefix the build was configured with.
cp "$build/CPackConfig.cmake" "$scratch/CPackConfig.cmake"
printf 'set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")\nset(CPACK_INSTALL_PREFIX "/usr")\n' >>"$scratch/CPackConfig.cmake"
if ! (cd "$scratch" && cpack -G DEB --config "$scratch/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
# Made without a warning.
if grep -i 'warning' "$scratch/cpack.log"; then fail "cpack warns"; fi
product="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$scratch/CPackConfig.cmake")"
version="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$scratch/CPackConfig.cmake")"
# The product's version as it is, the build's revision after a "+": dpkg
# orders a build after the product version alone, before the next build
# (by number, not text), and before the next product version.
revision="${version#"$product+"}"
[ "$product" = 18.4.12 ] || fail "the product version is $product"
[[ "$revision" =~ ^[0-9]+$ ]] || fail "the packages' version $version is not $product+<revision>"
while read -r older newer; do
  dpkg --compare-versions "$older" lt "$newer" || fail "dpkg does not order $older before $newer"
done <<ORDER
$product $version
$version $product+$((revision + 1))
$product+9 $product+10
$version 18.4.13
ORDER
deb() { echo "$scratch/out/${1}_${version}_amd64.deb"; }
for package in quorvella-server quorvella quorvella-client libqvcore18 libqvgui18; do
  [ -f "$(deb "$package")" ] || fail "no package $package"
done
[ "$failed" -eq 0 ] || { ls "$scratch/out"; exit 1; }

depends() { dpkg-deb -f "$(deb "$1")" Depends; }
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}'; }
has() { contents "$1" | grep -qx "$2" || fail "$1 does not hold $2"; }

# What each package holds.
for path in ./usr/bin/qvserver ./usr/lib/systemd/system/qvserver.service ./etc/pam.d/quorvella \
            ./usr/share/man/man8/qvserver.8.gz ./usr/share/doc/quorvella-server/changelog.gz; do
  has quorvella-server "$path"
done
for path in ./usr/bin/quorvella ./usr/share/man/man1/quorvella.1.gz ./usr/share/doc/quorvella/changelog.gz; do
  has quorvella "$path"
done
for path in ./usr/bin/qvconsole ./usr/share/man/man1/qvconsole.1.gz; do has quorvella-client "$path"; done
contents libqvcore18 | grep -q '/libqvcore\.so\.18' || fail "libqvcore18 holds no libqvcore.so.18"
contents libqvgui18 | grep -q '/libqvgui\.so\.18' || fail "libqvgui18 holds no libqvgui.so.18"
for package in quorvella-server quorvella; do
  if contents "$package" | grep -q 'qvconsole\|libqv'; then fail "$package holds another package's files"; fi
done

# Dependencies: the project's libraries at this version; Qt for the client
# and its library only.
for package in quorvella-server quorvella; do
  d="$(depends "$package")"
  grep -q "libqvcore18 (= $version)" <<<"$d" || fail "$package does not depend on libqvcore18: $d"
  if grep -qi "qt6\|libqvgui" <<<"$d"; then fail "$package depends on the GUI: $d"; fi
done
grep -q "libqvgui18 (= $version)" <<<"$(depends quorvella-client)" || fail "quorvella-client does not depend on libqvgui18"
grep -q "libqt6widgets6" <<<"$(depends libqvgui18)" || fail "libqvgui18 does not depend on Qt widgets"
grep -q "libcairo2" <<<"$(depends libqvcore18)" || fail "libqvcore18 misses the libraries it opens"
grep -q "libpam0g" <<<"$(depends libqvcore18)" || fail "libqvcore18 does not depend on libpam0g, which it opens"
if grep -qi "qt6" <<<"$(depends libqvcore18)"; then fail "libqvcore18 depends on Qt"; fi

# The unit starts the packaged program, and the ODBC data source is the
# server package's alone.
dpkg-deb -x "$(deb quorvella-server)" "$scratch/server"
grep -qx "ExecStart=/usr/bin/qvserver" "$scratch/server/usr/lib/systemd/system/qvserver.service" ||
  fail "the unit does not start /usr/bin/qvserver"
dpkg-deb -e "$(deb quorvella-server)" "$scratch/server-control"
grep -q "odbcinst -i -s -l" "$scratch/server-control/postinst" || fail "the server registers no ODBC data source"
# Of its own name: root's own "Quorvella" of a checkout would shadow that one.
grep -q '\[QuorvellaService\]' "$scratch/server-control/postinst" ||
  fail "the server's data source is not QuorvellaService"
for package in quorvella quorvella-client libqvcore18 libqvgui18; do
  dpkg-deb -e "$(deb "$package")" "$scratch/control-$package"
  if grep -rqs odbcinst "$scratch/control-$package"; then fail "$package registers an ODBC data source"; fi
done
# The libraries' loader cache is dpkg's trigger's: no maintainer script.
for package in libqvcore18 libqvgui18; do
  grep -qx 'activate-noawait ldconfig' "$scratch/control-$package/triggers" 2>/dev/null ||
    fail "$package does not trigger ldconfig"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$scratch/control-$package/$script" ] || fail "$package carries a $script"
  done
done

# Built with Debian's hardening flags (a sanitizer build is not): every
# program and library bound at load and read-only after it, with the
# stack protector and the fortified calls.
if grep -qx 'QV_SANITIZE:BOOL=OFF' "$build/CMakeCache.txt" && ! grep -qx 'QV_TSAN:BOOL=ON' "$build/CMakeCache.txt"; then
  dpkg-deb -x "$(deb libqvcore18)" "$scratch/core"
  for binary in "$scratch/server/usr/bin/qvserver" "$(ls "$scratch"/core/usr/lib/*/libqvcore.so.18* 2>/dev/null |
      grep -v '\.so\.18$' | head -1)"; do
    [ -n "$binary" ] && [ -f "$binary" ] || { fail "no binary to check for hardening"; continue; }
    readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$binary is not bound at load (-z now)"
    readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$binary has no RELRO segment"
  done
  libcore="$(ls "$scratch"/core/usr/lib/*/libqvcore.so.18* | head -1)"
  nm -D "$libcore" | grep -q '__stack_chk_fail' || fail "libqvcore is built without the stack protector"
  nm -D "$libcore" | grep -q '__[a-z]*_chk@' || fail "libqvcore is built without _FORTIFY_SOURCE"
fi

# The programs' pages hold their usage.
zcat "$scratch/server/usr/share/man/man8/qvserver.8.gz" | grep -q 'control_port' ||
  fail "qvserver(8) does not hold the usage"
dpkg-deb -x "$(deb quorvella)" "$scratch/tool"
zcat "$scratch/tool/usr/share/man/man1/quorvella.1.gz" | grep -q 'server_stop_all_commands' ||
  fail "quorvella(1) does not hold the usage"
dpkg-deb -x "$(deb quorvella-client)" "$scratch/client"
# What an administrator looks for first, on every page.
for page in server/usr/share/man/man8/qvserver.8.gz tool/usr/share/man/man1/quorvella.1.gz \
            client/usr/share/man/man1/qvconsole.1.gz; do
  for section in 'EXIT STATUS' ENVIRONMENT FILES; do
    zcat "$scratch/$page" | grep -qx ".SH $section" || fail "$page has no $section section"
  done
done
zcat "$scratch/server/usr/share/man/man8/qvserver.8.gz" | grep -q 'qvserver.lock' ||
  fail "qvserver(8) does not name the lock file"

# Installed, removed and purged for real, in a mount namespace of overlays
# (deb_install_check.sh); skipped, like the whole test then, where that
# cannot be made.
skipped=
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1 || ! grep -qw overlay /proc/filesystems; then
  skipped="installing needs root, unshare and overlay mounts"
else
  code=0
  unshare --mount --propagation private "$(dirname "$0")/deb_install_check.sh" "$scratch/install" "$scratch/out" \
    "$version" "$(dirname "$0")/../../docs/installing.md" >"$scratch/install.log" 2>&1 || code=$?
  if [ "$code" -eq 77 ]; then
    skipped="$(cat "$scratch/install.log")"
  elif [ "$code" -ne 0 ]; then
    cat "$scratch/install.log"
    fail "install, remove and purge of the server package"
  fi
fi

# lintian: errors, but for the owner's and the test build's.
allowed='^(no-copyright-file|copyright-.*|maintainer-address-malformed|maintainer-address-missing|malformed-contact|bogus-mail-host.*|debian-changelog-.*email.*|changelog-.*|custom-library-search-path|hardening-no-.*|embedded-library|unstripped-binary-or-object)$'
lintian --no-tag-display-limit "$scratch"/out/*.deb >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
while read -r level package tag _; do
  [ "$level" = "E:" ] || continue
  if ! grep -Eq "$allowed" <<<"$tag"; then fail "lintian: $package $tag"; fi
done <"$scratch/lintian.log"
if [ "$failed" -eq 0 ] && [ -n "$skipped" ]; then
  echo "SKIPPED the install check: $skipped"
  exit 77
fi
exit "$failed"
