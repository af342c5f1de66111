"""A pass-through in front of the MongoDB stand-in that adds the one command the stand-in lacks,
listCollections, for the tests that browse a database end to end (the page's data view lists a
database's collections before it shows any document).

Every message goes to the stand-in byte for byte and its reply comes back the same way, except a
listCollections command: that one is answered here from the collections that commands passing
through wrote to (insert, update, delete, findAndModify, create, createIndexes), per database, in
the order they were first written. The stand-in has no drop, so a listed collection stays. Usage: mongo_listing_proxy.py <stand-in
port>; prints its own port on the first line of standard output, then serves until killed."""

import signal
import socket
import struct
import sys
import threading

import bson

OP_MSG = 2013
MORE_TO_COME = 1 << 1
CREATING = {"insert", "update", "delete", "findandmodify", "create", "createindexes"}

collections = {}  # database -> list of collection names
collections_lock = threading.Lock()
request_ids = iter(range(1, 1 << 31))


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_message(sock):
    header = read_exactly(sock, 16)
    if header is None:
        return None
    length = struct.unpack("<i", header[:4])[0]
    rest = read_exactly(sock, length - 16)
    return None if rest is None else header + rest


def command_body(message):
    """The body document of an OP_MSG, or None for any other message."""
    if struct.unpack("<i", message[12:16])[0] != OP_MSG:
        return None
    position = 20
    while position < len(message):
        kind = message[position]
        position += 1
        size = struct.unpack("<i", message[position:position + 4])[0]
        if kind == 0:
            return bson.BSON(message[position:position + size]).decode()
        position += size
    return None


def note_collection(body):
    name = next(iter(body), "")
    target = body.get(name)
    database = body.get("$db", "test")
    if not isinstance(target, str):
        return
    with collections_lock:
        names = collections.setdefault(database, [])
        if name.lower() in CREATING and target not in names:
            names.append(target)


def listing_reply(message, body):
    database = body.get("$db", "test")
    wanted = (body.get("filter") or {}).get("name")
    with collections_lock:
        names = [n for n in collections.get(database, []) if wanted is None or n == wanted]
    batch = [{"name": n, "type": "collection", "options": {}, "info": {"readOnly": False}} for n in names]
    reply = bson.BSON.encode({
        "cursor": {"id": bson.int64.Int64(0), "ns": database + ".$cmd.listCollections", "firstBatch": batch},
        "ok": 1.0,
    })
    request_id = struct.unpack("<i", message[4:8])[0]
    payload = struct.pack("<I", 0) + b"\x00" + reply
    return struct.pack("<iiii", 16 + len(payload), next(request_ids), request_id, OP_MSG) + payload


def serve(client, upstream_port):
    upstream = socket.create_connection(("127.0.0.1", upstream_port))
    try:
        while True:
            message = read_message(client)
            if message is None:
                return
            body = command_body(message)
            if body is not None and next(iter(body), "") == "listCollections":
                client.sendall(listing_reply(message, body))
                continue
            if body is not None:
                note_collection(body)
            upstream.sendall(message)
            flags = struct.unpack("<I", message[16:20])[0] if body is not None else 0
            if flags & MORE_TO_COME:
                continue
            reply = read_message(upstream)
            if reply is None:
                return
            client.sendall(reply)
    except OSError:
        pass
    finally:
        upstream.close()
        client.close()


def main():
    upstream_port = int(sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, upstream_port), daemon=True).start()


main()
