# MariaDB 10.11 for the database tests (sourced by scripts/servers/start.sh): one plain server
# and one with TLS from the throw-away CA, which also listens on 127.0.0.2, an address its
# certificate does not name. Both have the user "velmora" with a password and every right.
#
# Exports VELMORA_TEST_MARIADB_PORT, VELMORA_TEST_MARIADB_TLS_PORT, VELMORA_TEST_MARIADB_USER
# and VELMORA_TEST_MARIADB_PASSWORD.

# start_mariadb_server <name> <port> <tls: 0|1>
start_mariadb_server() {
  local name=$1 port=$2 tls=$3 dir user_option=() tls_options=() bind=127.0.0.1 i
  dir="$VELMORA_SERVERS_DIR/mariadb/$name"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && user_option=(--user=root)
  mariadb-install-db --no-defaults --datadir="$dir/data" "${user_option[@]}" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; return 1; }
  if [ "$tls" = 1 ]; then
    tls_options=(--ssl-cert="$VELMORA_TEST_CERT_FILE" --ssl-key="$VELMORA_TEST_KEY_FILE"
      --ssl-ca="$VELMORA_TEST_CA_FILE")
    bind=127.0.0.1,127.0.0.2
  fi
  mariadbd --no-defaults --datadir="$dir/data" "${user_option[@]}" --bind-address="$bind" \
    --port="$port" --socket="$dir/sock" --pid-file="$dir/pid" --skip-log-bin \
    --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=32M --skip-name-resolve \
    "${tls_options[@]}" >"$dir/server.log" 2>&1 &
  # Up to two minutes: a busy two-core machine may take that long to initialise it.
  for i in $(seq 1 1200); do
    mariadb --no-defaults --socket="$dir/sock" -uroot -e 'select 1' >/dev/null 2>&1 && break
    sleep 0.1
  done
  printf '%s\n' "$dir/pid" >>"$VELMORA_SERVERS_DIR/pids"
  mariadb --no-defaults --socket="$dir/sock" -uroot -e "
    CREATE USER 'velmora'@'%' IDENTIFIED BY '$VELMORA_TEST_MARIADB_PASSWORD';
    GRANT ALL PRIVILEGES ON *.* TO 'velmora'@'%' WITH GRANT OPTION;
    CREATE DATABASE velmora_test;" >>"$dir/server.log" 2>&1 \
    || { cat "$dir/server.log" >&2; return 1; }
}

start_mariadb() {
  VELMORA_TEST_MARIADB_PASSWORD=$(throwaway_password)
  local plain_port tls_port
  plain_port=$(free_port)
  start_mariadb_server plain "$plain_port" 0 || { echo "mariadb: plain server did not start" >&2; return 0; }
  tls_port=$(free_port)
  start_mariadb_server tls "$tls_port" 1 || { echo "mariadb: TLS server did not start" >&2; return 0; }
  export VELMORA_TEST_MARIADB_USER=velmora VELMORA_TEST_MARIADB_PASSWORD
  export VELMORA_TEST_MARIADB_PORT=$plain_port VELMORA_TEST_MARIADB_TLS_PORT=$tls_port
}
