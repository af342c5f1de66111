"""A MongoDB server with fixed replies, for what the wire-compatible stand-in cannot show: the
server's own order of listCollections and a failing command carrying error labels. Prints its
port on the first line of standard output, then serves until it is killed."""

import signal
import sys

from mockupdb import MockupDB

server = MockupDB(auto_ismaster={"maxWireVersion": 13})
server.autoresponds("ping")
server.autoresponds(
    "listCollections",
    cursor={
        "id": 0,
        "ns": "test.$cmd.listCollections",
        "firstBatch": [{"name": "Zeta", "type": "collection"}, {"name": "alpha", "type": "collection"}],
    },
)
server.autoresponds(
    "labelled",
    ok=0,
    errmsg="Transaction aborted",
    code=251,
    codeName="NoSuchTransaction",
    errorLabels=["TransientTransactionError"],
)
port = server.run()
print(port, flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
signal.pause()
