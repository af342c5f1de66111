#!/usr/bin/env python3
"""The update server of the update tests: https on 127.0.0.1 at a port the system picks, with a
throw-away CA made here. Serves the files of a folder; "<file>.status" next to a file holding a
number answers that status instead. Bodies go out in 32 KiB pieces with a pause between them, so
a download lasts long enough to report progress.

    update_server.py <folder> <certificate folder>

Prints "port <n>" once it listens; the CA's certificate is "<certificate folder>/ca.pem".
"""
import http.server
import os
import ssl
import subprocess
import sys
import time

PIECE = 32 * 1024
PAUSE = 0.02


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        subprocess.run(['openssl', *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Velmora update test CA',
            '-keyout', f'{folder}/ca.key', '-out', f'{folder}/ca.pem')
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
            '-keyout', f'{folder}/server.key', '-out', f'{folder}/server.csr')
    with open(f'{folder}/san.ext', 'w') as ext:
        ext.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n')
    openssl('x509', '-req', '-in', f'{folder}/server.csr', '-CA', f'{folder}/ca.pem', '-CAkey', f'{folder}/ca.key',
            '-CAcreateserial', '-days', '2', '-extfile', f'{folder}/san.ext', '-out', f'{folder}/server.pem')


class Handler(http.server.BaseHTTPRequestHandler):
    root = '.'

    def do_GET(self):
        name = self.path.split('?', 1)[0].lstrip('/')
        path = os.path.realpath(os.path.join(self.root, name))
        if not path.startswith(os.path.realpath(self.root) + os.sep):
            return self.answer(404, b'')
        if os.path.isfile(path + '.status'):
            with open(path + '.status') as status:
                return self.answer(int(status.read().strip()), b'')
        if not os.path.isfile(path):
            return self.answer(404, b'')
        with open(path, 'rb') as body:
            self.answer(200, body.read())

    def answer(self, status, body):
        self.send_response(status)
        if status != 204:
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        for at in range(0, len(body), PIECE):
            self.wfile.write(body[at:at + PIECE])
            self.wfile.flush()
            time.sleep(PAUSE)

    def log_message(self, *args):
        pass


def main():
    folder, certificates = sys.argv[1], sys.argv[2]
    make_certificates(certificates)
    Handler.root = folder
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f'{certificates}/server.pem', f'{certificates}/server.key')
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f'port {server.server_address[1]}', flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
