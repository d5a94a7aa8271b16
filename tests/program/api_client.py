#!/usr/bin/env python3
"""A Control API client with nothing but the standard library: makes a track,
a clip and a note, renders the song and waits for the finished file.

Usage: api_client.py PORT TOKEN; prints the rendered file's path."""
import json
import socket
import sys
import time

port, token = int(sys.argv[1]), sys.argv[2]

for attempt in range(200):  # the program may still be starting
    try:
        conn = socket.create_connection(("127.0.0.1", port), timeout=30)
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("could not connect")

lines = conn.makefile("r", encoding="utf-8")
notifications = []


def call(method, request_id, **params):
    request = {"jsonrpc": "2.0", "id": request_id, "method": method, "params": params,
               "token": token}
    conn.sendall((json.dumps(request) + "\n").encode())
    while True:
        reply = json.loads(lines.readline())
        if "method" in reply:
            notifications.append(reply)
            continue
        if reply.get("id") != request_id:
            sys.exit("reply out of order: %r" % reply)
        if "error" in reply:
            sys.exit("%s failed: %r" % (method, reply["error"]))
        return reply["result"]


ping = call("app.ping", 1)
assert ping["api"] == 1 and ping["contract"] == "1.9", ping
track = call("tracks.add", 2)["id"]
call("tracks.setInstrument", 3, id=track, patch="Modular Lead")
clip = call("clips.add", 4, trackId=track, startBeats=0, lengthBeats=4)["clipId"]
call("clips.addNote", 5, trackId=track, clipId=clip, pitch=60, startBeats=0, lengthBeats=2)
started = call("project.renderToWav", 6)
assert started == {"path": "", "started": True}, started

deadline = time.time() + 120
while time.time() < deadline:
    for note in notifications:
        if note["method"] == "vireon/render.finished":
            params = note["params"]
            if "error" in params:
                sys.exit("render failed: " + params["error"])
            assert params["seconds"] > 0, params
            print(params["path"])
            sys.exit(0)
    notifications.clear()
    conn.settimeout(deadline - time.time())
    notifications.append(json.loads(lines.readline()))
sys.exit("no vireon/render.finished")
