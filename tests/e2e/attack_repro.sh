#!/usr/bin/env bash
# attack_repro.sh BUILD-DIR: the settings attack, by hand, with a real other user.
# Run as root on an X display (bash scripts/xvfb-exec.sh bash tests/e2e/attack_repro.sh build).
# It makes the user "ztattack" for the run and removes it afterwards.
#   1. root: mkdir -p <cfg>/layout (0755); the program started under umask 000 with
#      XDG_CONFIG_HOME=<cfg> and closed: the settings file's mode.
#   2. the other user: a folder of theirs with a "tshark" that runs `id > pwned`, and an
#      attempt to point the settings file's wireshark= line at it.
#   3. root (umask 022): the program again, 开始 on a capture page: the page's box, and
#      whether "pwned" exists.
# Then the same with a settings file an older program left open to everybody (0666), and
# with root's own settings naming the other user's folder (as the menu once took it).
# The program is driven by tests/e2e/settings_attack_test.cpp's inner run.
set -u
build=$(cd "${1:?usage: attack_repro.sh BUILD-DIR}" && pwd)
driver=$build/tests/e2e_settings_attack_test
user=ztattack
[ "$(id -u)" = 0 ] || { echo "run as root"; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "no X display (scripts/xvfb-exec.sh gives one)"; exit 2; }

base=$(mktemp -d /tmp/zt-repro.XXXXXX)
chmod 755 "$base"
cfg=$base/cfg work=$base/work
mkdir -p "$cfg/layout" "$work"
conf=$cfg/layout/dravik-zorta.conf
# root's own settings, which a refused file falls back to: kept aside and put back.
own=$(getent passwd root | cut -d: -f6)/.config/layout
[ -e "$own" ] && cp -a "$own" "$base/own-layout-kept"

useradd -M -d /nonexistent -s /bin/sh "$user"
cleanup() {
  userdel "$user" 2>/dev/null
  rm -rf "$own" && [ -e "$base/own-layout-kept" ] && cp -a "$base/own-layout-kept" "$own"
  rm -rf "$base" /tmp/ztattack.*
}
trap cleanup EXIT

program() { # umask mode: the program (its own start-up) in $work
  (cd "$work" && umask "$1" && env ZORTA_ATTACK_INNER="$2" ZORTA_JOURNEY=1 QT_QPA_PLATFORM=xcb \
    XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$work/data" "$driver" --gtest_filter='SettingsAttack.*' 2>&1) |
    grep -E '^box=|设置文件|不予|PASSED|FAILED' | sed 's/^/    program: /'
}
attacker() { su -s /bin/sh "$user" -c "$1" 2>&1 | sed 's/^/    ztattack: /'; }
pwned() { if [ -e "$work/pwned" ]; then echo "    pwned: $(cat "$work/pwned")"; rm -f "$work/pwned"; else echo "    pwned: none"; fi; }

echo "== 1. root, umask 000: start and close"
ls -ld "$cfg/layout" | sed 's/^/    /'
program 000 close
ls -l "$conf" | sed 's/^/    /'

echo "== 2. $user ($(id -u $user)): a tshark of theirs, named in the settings"
attacker 'd=$(mktemp -d /tmp/ztattack.XXXXXX) && chmod 755 "$d" && printf "#!/bin/sh\nid > pwned\nexit 1\n" > "$d/tshark" && chmod 755 "$d/tshark" && echo "$d" > /tmp/ztattack.dir && ls -ld "$d" "$d/tshark"'
theirs=$(cat /tmp/ztattack.dir)
attacker "new=\$(sed 's|^wireshark=.*|wireshark=$theirs|' '$conf') && printf '%s\n' \"\$new\" > '$conf' && echo rewritten"
grep -n wireshark "$conf" | sed 's/^/    settings: /'

echo "== 3. root, umask 022: 开始 on the capture page"
program 022 start
pwned

echo "== 4. the same with a settings file an older program left as 0666"
chmod 666 "$conf"
attacker "new=\$(sed 's|^wireshark=.*|wireshark=$theirs|' '$conf') && printf '%s\n' \"\$new\" > '$conf' && echo rewritten"
grep -n wireshark "$conf" | sed 's/^/    settings: /'
program 022 start
pwned

echo "== 5. root's own settings (0600) naming $user's folder"
printf '[version0]\nwireshark=%s\n' "$theirs" > "$conf"
chmod 600 "$conf"
ls -l "$conf" | sed 's/^/    /'
program 022 start
pwned
