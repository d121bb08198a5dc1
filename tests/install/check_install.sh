#!/usr/bin/env bash
# Installs a build into a throwaway prefix and runs the installed programs from there with
# fresh data folders: the server must find its sample identities, start, answer a login
# and stop on SIGTERM; the game must play a whole match.
# check_install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ludo-install.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; for f in "$work"/*.txt; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

"$cmake" --install "$build" --prefix "$work/p" >"$work/install.txt"
for f in bin/ludo bin/ludo-server bin/ludo-bench share/ludo/social_identities.json \
         share/applications/ludo.desktop share/icons/hicolor/256x256/apps/ludo.png; do
  [ -e "$work/p/$f" ] || fail "the prefix has no $f"
done
[ "$(head -c 8 "$work/p/share/icons/hicolor/256x256/apps/ludo.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
  || fail "the icon is not a PNG"
grep -q '^Exec=ludo$' "$work/p/share/applications/ludo.desktop" || fail "the desktop entry does not start ludo"

# No --identities: the installed sample must be found from the program's own place.
"$work/p/bin/ludo-server" --data "$work/d" --host 127.0.0.1 --backend-port 0 --social-port 0 \
  --realtime-port 0 --chat-port 0 >"$work/server-out.txt" 2>"$work/server-log.txt" &
pid=$!
for _ in $(seq 200); do
  grep -qx ready "$work/server-out.txt" && break
  kill -0 "$pid" 2>/dev/null || fail "ludo-server stopped before it was ready"
  sleep 0.1
done
grep -qx ready "$work/server-out.txt" || fail "ludo-server was not ready within 20 s"
grep -Eq 'social network: [1-9][0-9]* identities' "$work/server-log.txt" || fail "ludo-server has no sample identities"
port=$(sed -n 's/^backend listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server-out.txt")
[ -n "$port" ] || fail "no backend port"

body='{"TitleId":"4C7D2","CustomId":"install-check","CreateAccount":true}'
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /api/LoginWithCustomId HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
  "${#body}" "$body" >&3
timeout 10 cat <&3 >"$work/answer.txt" || true
exec 3<&-
head -n 1 "$work/answer.txt" | grep -q '^HTTP/1.1 200' || fail "the login was not answered with 200"
grep -q SessionTicket "$work/answer.txt" || fail "the login answer has no session ticket"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "ludo-server exited with $status on SIGTERM"

"$work/p/bin/ludo" --headless --autoplay --seats 2 --seed 3 --data "$work/d2" >"$work/match.txt" 2>&1 \
  || fail "the installed game did not play its match to the end"
grep -q '^coins:' "$work/match.txt" || fail "the installed game printed no result"
echo "install check: the installed programs run from $work/p"
