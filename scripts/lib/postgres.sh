# PostgreSQL clusters for the backend stand-in. Sourced by scripts/test and scripts/run.
PG_BINDIR="$(pg_config --bindir)"

pg_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# $1 = data folder (owned by postgres), $2 = port, $3 = further server options
pg_cluster_up() {
  local dir="$1" port="$2" options="${3:-}"
  if [ ! -f "$dir/PG_VERSION" ]; then
    mkdir -p "$dir"
    chown postgres:postgres "$dir"
    runuser -u postgres -- "$PG_BINDIR/initdb" -D "$dir" -A trust -U postgres >/dev/null
  fi
  chown -R postgres:postgres "$dir"
  runuser -u postgres -- "$PG_BINDIR/pg_ctl" -D "$dir" -l "$dir/server.log" -w \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200 $options" start >/dev/null
}

pg_start_throwaway() {
  PG_TEST_DIR="$(mktemp -d /tmp/tavlem-pg.XXXXXX)"
  chmod 755 "$PG_TEST_DIR"
  PG_TEST_PORT="$(pg_free_port)"
  # Nothing of a throw-away cluster outlives the run: it need not wait for the disk.
  pg_cluster_up "$PG_TEST_DIR/data" "$PG_TEST_PORT" "-c fsync=off"
  # Tests create their own databases on this server.
  export TAVLEM_TEST_PG="host=127.0.0.1 port=$PG_TEST_PORT user=postgres dbname=postgres"
}

pg_stop_throwaway() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  runuser -u postgres -- "$PG_BINDIR/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
}

pg_start_persistent() {
  local root="${XDG_DATA_HOME:-$HOME/.local/share}/tavlem-backend"
  # The server runs as postgres, which cannot enter root's home folder.
  [ "$(id -u)" = 0 ] && root="/var/lib/tavlem-backend"
  # A run that keeps its own stand-in (scripts/drive) names the folder.
  root="${TAVLEM_BACKEND_DATA:-$root}"
  mkdir -p "$root"; chmod 755 "$root"
  PG_RUN_DIR="$root/pg"
  PG_RUN_PORT="$(pg_free_port)"
  # The shop's uploaded rows live here: every commit reaches the disk (fsync stays on).
  pg_cluster_up "$PG_RUN_DIR" "$PG_RUN_PORT"
  export TAVLEM_PG="host=127.0.0.1 port=$PG_RUN_PORT user=postgres dbname=postgres"
}

pg_stop_persistent() {
  [ -n "${PG_RUN_DIR:-}" ] || return 0
  runuser -u postgres -- "$PG_BINDIR/pg_ctl" -D "$PG_RUN_DIR" -m fast stop >/dev/null 2>&1 || true
}
