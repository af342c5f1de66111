"""A MongoDB server that completes the client's handshake and then never answers: a server that
has stalled. Prints its port on the first line of standard output, then the name of every
command it receives with the command's maxTimeMS ("-" when it has none), one a line, until it is
killed."""

import signal
import sys

from mockupdb import MockupDB

server = MockupDB(auto_ismaster={"maxWireVersion": 13})
port = server.run()
print(port, flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    request = server.receives(timeout=3600)
    print(request.command_name, request.doc.get("maxTimeMS", "-"), flush=True)
