#!/usr/bin/env bash
# Starts a throwaway PostgreSQL on 127.0.0.1 and a free port for the storage
# tests and the benchmark, and prints two lines for eval:
#   export LUDO_TEST_PG='<conninfo>'   export LUDO_PG_STOP='<command>'
# Prints nothing (the PostgreSQL tests then skip) when no server can be started.
# initdb refuses to run as root, so as root the cluster belongs to the
# postgres user, in a folder that user owns.
set -uo pipefail

say() { echo "start-test-postgres: $*" >&2; }

bindir=$(pg_config --bindir 2>/dev/null || true)
if [ ! -x "$bindir/initdb" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [ ! -x "${bindir:-}/initdb" ]; then
  say "no PostgreSQL server binaries found; PostgreSQL tests will skip"
  exit 0
fi

as_owner=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    say "running as root and there is no postgres user; PostgreSQL tests will skip"
    exit 0
  fi
  owner=postgres
  as_owner=(runuser -u postgres --)
fi

dir=$(mktemp -d /tmp/ludo-pg.XXXXXX)
chmod 700 "$dir"
[ "$owner" = "$(id -un)" ] || chown "$owner" "$dir"

# A free port: ask the kernel for one, then hand it to the server.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null \
  || echo $((20000 + RANDOM % 20000)))

# A fresh random password per cluster, so other local users cannot connect.
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' )
pwfile="$dir/pw"
printf '%s\n' "$password" >"$pwfile"
chmod 600 "$pwfile"
[ "$owner" = "$(id -un)" ] || chown "$owner" "$pwfile"

if ! "${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" \
      --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
  say "initdb failed:"; tail -n 20 "$dir/initdb.log" >&2
  rm -rf "$dir"
  exit 0
fi
rm -f "$pwfile"

if ! "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c max_connections=200 -c shared_buffers=128MB" \
      start >/dev/null 2>&1; then
  say "the server did not start:"; tail -n 20 "$dir/server.log" >&2
  rm -rf "$dir"
  exit 0
fi

stop="${as_owner[*]} $bindir/pg_ctl -D $dir/data -m fast -w stop >/dev/null 2>&1; rm -rf $dir"
echo "export LUDO_TEST_PG='host=127.0.0.1 port=$port user=postgres password=$password dbname=postgres'"
echo "export LUDO_PG_STOP='$stop'"
say "PostgreSQL on 127.0.0.1:$port (data in $dir)"
