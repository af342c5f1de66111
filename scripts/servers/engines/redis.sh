# Redis 7 for the database tests: one server with a password for the default user and a second
# user, plain on one port and TLS (certificate of the throw-away CA) on another. It also listens
# on 127.0.0.2, an address the certificate does not name, for the host-name check.
start_redis() {
  local dir="$VELMORA_SERVERS_DIR/redis"
  mkdir -p "$dir"
  local port tls_port
  port=$(free_port)
  tls_port=$(free_port)
  # Characters that would need escaping in an address: the client must pass them as they are.
  local password='pa ss:@/%word'
  local user_password
  user_password=$(throwaway_password)
  redis-server --port "$port" --bind 127.0.0.1 127.0.0.2 --save '' --appendonly no \
    --daemonize yes --pidfile "$dir/redis.pid" --dir "$dir" --logfile "$dir/redis.log" \
    --requirepass "$password" --user velmora on ">$user_password" '~*' '&*' '+@all' \
    --tls-port "$tls_port" --tls-cert-file "$VELMORA_TEST_CERT_FILE" \
    --tls-key-file "$VELMORA_TEST_KEY_FILE" --tls-ca-cert-file "$VELMORA_TEST_CA_FILE" \
    --tls-auth-clients no
  echo "$dir/redis.pid" >>"$VELMORA_SERVERS_DIR/pids"
  local tries=0
  until REDISCLI_AUTH="$password" redis-cli -p "$port" ping >/dev/null 2>&1; do
    tries=$((tries + 1))
    # Two minutes: room for a busy two-core machine.
    if [ "$tries" -gt 2400 ]; then
      echo "redis did not start:" >&2
      tail -n 20 "$dir/redis.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export VELMORA_TEST_REDIS_PORT="$port"
  export VELMORA_TEST_REDIS_TLS_PORT="$tls_port"
  export VELMORA_TEST_REDIS_PASSWORD="$password"
  export VELMORA_TEST_REDIS_USER=velmora
  export VELMORA_TEST_REDIS_USER_PASSWORD="$user_password"
}
