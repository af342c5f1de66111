# PostgreSQL 15 for the database tests (sourced by scripts/servers/start.sh): one plain cluster
# and one that also speaks TLS with the throw-away CA's certificate. Both trust the superuser
# "postgres" from loopback and ask the role "velmora" for its scram-sha-256 password. The TLS
# cluster listens on 127.0.0.2 as well, an address its certificate does not name. The database
# "postgres" of each has the extension dblink, whose second session a read must never open.
#
# The plain cluster also streams to a hot standby (read-only: any write, transaction id or DDL
# fails there), which the tests of members' reads read from after it has replayed their set-up.
#
# Exports VELMORA_TEST_PG_PORT, VELMORA_TEST_PG_TLS_PORT, VELMORA_TEST_PG_STANDBY_PORT,
# VELMORA_TEST_PG_SOCKET_DIR (the plain cluster's socket folder), VELMORA_TEST_PG_USER and
# VELMORA_TEST_PG_PASSWORD.

# Runs a command as the cluster owner: initdb refuses to run as root, so under root (CI) the
# clusters belong to the system user "postgres".
pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_bin_dir() {
  local dir
  for dir in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    [ -x "$dir/initdb" ] && { printf '%s\n' "$dir"; return 0; }
  done
  return 1
}

# start_pg_cluster <name> <port> <tls: 0|1>
start_pg_cluster() {
  local name=$1 port=$2 tls=$3 bin dir options listen
  bin=$(pg_bin_dir) || { echo "postgres: initdb not found" >&2; return 1; }
  dir="$VELMORA_SERVERS_DIR/postgres/$name"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 0700 "$dir"
  pg_as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres --no-sync -E UTF8 --locale=C \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
  {
    printf 'host all velmora 127.0.0.0/8 scram-sha-256\n'
    printf 'host all all 127.0.0.0/8 trust\n'
    printf 'local all velmora scram-sha-256\n'
    printf 'local all all trust\n'
    printf 'local replication postgres trust\n'
  } >"$dir/data/pg_hba.conf"
  listen=127.0.0.1
  options="-p $port -k $dir -c fsync=off -c password_encryption=scram-sha-256"
  if [ "$tls" = 1 ]; then
    # The server refuses a key that others can read.
    install -m 0600 "$VELMORA_TEST_KEY_FILE" "$dir/server.key"
    install -m 0644 "$VELMORA_TEST_CERT_FILE" "$dir/server.pem"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/server.key" "$dir/server.pem"
    listen=127.0.0.1,127.0.0.2
    options="$options -c ssl=on"
    options="$options -c ssl_cert_file=$dir/server.pem -c ssl_key_file=$dir/server.key"
  fi
  options="$options -c listen_addresses=$listen"
  pg_as_owner "$bin/pg_ctl" -D "$dir/data" -w -t 120 -l "$dir/server.log" -o "$options" start \
    >/dev/null 2>&1 || { cat "$dir/server.log" >&2; return 1; }
  printf '%s\n' "$dir/data/postmaster.pid" >>"$VELMORA_SERVERS_DIR/pids"
  pg_as_owner "$bin/psql" -X -q -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE velmora LOGIN SUPERUSER PASSWORD '$VELMORA_TEST_PG_PASSWORD'" -c "CREATE EXTENSION dblink" -c "CREATE EXTENSION tablefunc" \
    >>"$dir/server.log" 2>&1 || { cat "$dir/server.log" >&2; return 1; }
}

# start_pg_standby <primary name> <primary port> <port>: a streaming hot standby of a cluster,
# copied with pg_basebackup over its socket.
start_pg_standby() {
  local primary="$VELMORA_SERVERS_DIR/postgres/$1" primary_port=$2 port=$3 bin dir
  bin=$(pg_bin_dir) || return 1
  dir="$VELMORA_SERVERS_DIR/postgres/standby"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 0700 "$dir"
  pg_as_owner "$bin/pg_basebackup" -h "$primary" -p "$primary_port" -U postgres -D "$dir/data" -R -X stream \
    --no-sync >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; return 1; }
  pg_as_owner "$bin/pg_ctl" -D "$dir/data" -w -t 120 -l "$dir/server.log" \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c hot_standby=on -c fsync=off" start >/dev/null 2>&1 \
    || { cat "$dir/server.log" >&2; return 1; }
  printf '%s\n' "$dir/data/postmaster.pid" >>"$VELMORA_SERVERS_DIR/pids"
}

start_postgres() {
  VELMORA_TEST_PG_PASSWORD=$(throwaway_password)
  local plain_port tls_port standby_port
  plain_port=$(free_port)
  start_pg_cluster plain "$plain_port" 0 || { echo "postgres: plain cluster did not start" >&2; return 0; }
  tls_port=$(free_port)
  start_pg_cluster tls "$tls_port" 1 || { echo "postgres: TLS cluster did not start" >&2; return 0; }
  standby_port=$(free_port)
  if start_pg_standby plain "$plain_port" "$standby_port"; then
    export VELMORA_TEST_PG_STANDBY_PORT=$standby_port
  else
    echo "postgres: the hot standby did not start" >&2
  fi
  export VELMORA_TEST_PG_USER=velmora VELMORA_TEST_PG_PASSWORD
  export VELMORA_TEST_PG_SOCKET_DIR="$VELMORA_SERVERS_DIR/postgres/plain"
  export VELMORA_TEST_PG_PORT=$plain_port VELMORA_TEST_PG_TLS_PORT=$tls_port
}
