# Sourced by scripts/test.sh (and by hand while developing): starts the database servers the
# tests talk to, on loopback at ports picked now, and stops them when the sourcing shell exits.
#
#   source scripts/servers/start.sh
#
# Every engine file in scripts/servers/engines/ defines `start_<engine>`, which starts its
# server(s) under "$VELMORA_SERVERS_DIR/<engine>", records each server's pid file in
# "$VELMORA_SERVERS_DIR/pids" (one path a line) and exports the VELMORA_TEST_* variables its
# tests read. A throw-away CA and one server certificate for 127.0.0.1 and localhost are made
# first for the TLS servers.

VELMORA_SERVERS_DIR=$(mktemp -d /tmp/velmora-servers.XXXXXX)
chmod 0755 "$VELMORA_SERVERS_DIR"
export VELMORA_SERVERS_DIR
: >"$VELMORA_SERVERS_DIR/pids"

stop_test_servers() {
  local pidfile pid
  while read -r pidfile; do
    [ -f "$pidfile" ] || continue
    pid=$(head -n 1 "$pidfile")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done <"$VELMORA_SERVERS_DIR/pids"
  sleep 0.5
  rm -rf "$VELMORA_SERVERS_DIR"
}
trap stop_test_servers EXIT

# A port nobody listens on now, chosen by the kernel.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# A password of this run only, for a server's test login.
throwaway_password() {
  printf 'pw-%s' "$(openssl rand -hex 8)"
}

# The throw-away CA and the server certificate every TLS server uses.
make_test_ca() {
  local dir="$VELMORA_SERVERS_DIR/ca"
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$dir/san.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem" >/dev/null 2>&1
  chmod 0644 "$dir"/*
  export VELMORA_TEST_CA_FILE="$dir/ca.pem"
  export VELMORA_TEST_CERT_FILE="$dir/server.pem"
  export VELMORA_TEST_KEY_FILE="$dir/server.key"
}

make_test_ca
for engine_file in "$(dirname "${BASH_SOURCE[0]}")"/engines/*.sh; do
  [ -e "$engine_file" ] || continue
  # shellcheck source=/dev/null
  source "$engine_file"
  engine=$(basename "$engine_file" .sh)
  "start_${engine}"
done
