#!/usr/bin/env bash
# scripts/check_package.sh PACKAGE.deb
# Checks the Debian package without installing it on this machine: unpacked
# into a temporary root (dpkg-deb -x), it holds the programs, the
# application folder and the menu entries where it says, keeps the settings
# as configuration files, and its programs start from where it puts them.
set -euo pipefail
deb=$1
root=$(mktemp -d /tmp/tavik-package.XXXXXX)
program=
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root"
app=$root/opt/tavik
version=$(dpkg-deb -f "$deb" Version)
for f in WKE410 WKR430 WKR410 mkdemodb movebook system.ini DB.udl Tab.ini ICON.ICO tavik-icon-bmp.ico \
         Report/WKP410.XLS Report/WLP410.XLS; do
  [ -e "$app/$f" ] || fail "/opt/tavik/$f is missing"
done
for f in system.ini DB.udl Tab.ini; do
  dpkg-deb -I "$deb" conffiles | grep -qx "/etc/opt/tavik/$f" || fail "$f is no configuration file"
done
for p in WKE410 WKR430 WKR410; do
  entry=$root/usr/share/applications/tavik-$p.desktop
  grep -qx "Exec=/opt/tavik/$p /S" "$entry" || fail "no menu entry starting $p /S"
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no library dependencies"

for tool in mkdemodb movebook; do
  [ "$("$app/$tool" --version)" = "$tool $version" ] || fail "$tool --version does not say $version"
done
"$app/mkdemodb" "$app/demo.db" > /dev/null || fail "mkdemodb cannot make a book there"

# WKE410 started from there without "/S" reads its folder and refuses, on
# the terminal too; its message box waits on an unseen screen until ended.
out=$root/WKE410.out
QT_QPA_PLATFORM=offscreen TAVIK_MSGBOX_STDERR=1 "$app/WKE410" > "$out" 2>&1 &
program=$!
for _ in $(seq 600); do
  grep -q "メニューからでないと起動できません" "$out" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
grep -q "メニューからでないと起動できません" "$out" || fail "WKE410 did not start from /opt/tavik: $(cat "$out")"
echo "package check: $(basename "$deb") holds what it should and its programs start from /opt/tavik"
