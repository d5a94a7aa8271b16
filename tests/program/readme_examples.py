#!/usr/bin/env python3
"""Runs the examples of the README's "Driving it from another program" section
against a running program: the Python client as written, with the port and token filled
in, and each oscsend line of the shell example as the datagram oscsend sends
(oscsend itself, from liblo-tools, is not needed).

Usage: readme_examples.py README PORT OSC_PORT TOKEN
Prints the Python example's output; fails when an example does not do what
the README says."""
import ast
import json
import re
import shlex
import socket
import struct
import subprocess
import sys
import time

readme, port, osc_port, token = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
text = open(readme, encoding="utf-8").read()
section = text.split("\n## Driving it from another program\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"```(\w+)\n(.*?)```", section, re.S)
python = [body for kind, body in blocks if kind == "python"]
shell = [body for kind, body in blocks if kind == "sh"]
if len(python) != 1 or len(shell) != 1:
    sys.exit("expected one python and one sh example, found %r" % [k for k, _ in blocks])


def filled(body, old, new):
    if old not in body:
        sys.exit("the example no longer holds %r" % old)
    return body.replace(old, new)


# The Python example, as a reader would run it.
client = filled(python[0], '"paste api.token from settings.json here"', json.dumps(token))
client = filled(client, '("127.0.0.1", 8642)', '("127.0.0.1", %d)' % port)
run = subprocess.run([sys.executable, "-c", client], capture_output=True, text=True, timeout=180)
print(run.stdout, end="")
if run.returncode != 0:
    sys.exit("the Python example failed:\n" + run.stderr)
printed = run.stdout.strip().splitlines()
ping = ast.literal_eval(printed[0])
if ping.get("api") != 1:
    sys.exit("app.ping failed: %r" % ping)
finished = ast.literal_eval(printed[-1])
if "error" in finished or not finished.get("path") or finished.get("seconds", 0) <= 0:
    sys.exit("the example's render: %r" % finished)


def padded(data):
    return data + b"\0" * (4 - len(data) % 4)


def datagram(address, tags, values):
    values = iter(values)
    body = b""
    for tag in tags:
        if tag == "f":
            body += struct.pack(">f", float(next(values)))
        elif tag == "i":
            body += struct.pack(">i", int(next(values)))
        elif tag == "s":
            body += padded(next(values).encode())
        elif tag not in "TF":
            sys.exit("no stand-in for the OSC type " + tag)
    return padded(address.encode()) + padded(("," + tags).encode()) + body


# The shell example: oscsend HOST PORT ADDRESS TYPES VALUES...
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for line in shell[0].splitlines():
    words = shlex.split(line, comments=True)
    if not words:
        continue
    if words[0] != "oscsend" or words[2] != "8643":
        sys.exit("not an oscsend line to the default port: " + line)
    tags = words[4] if len(words) > 4 else ""
    if len(words[5:]) != len([t for t in tags if t not in "TF"]):
        sys.exit("the line's values do not match its types: " + line)
    sender.sendto(datagram(words[3], tags, words[5:]), (words[1], osc_port))

# What the shell example's comments promise: tempo 128, the second track muted.
conn = socket.create_connection(("127.0.0.1", port), timeout=30)
lines = conn.makefile("r", encoding="utf-8")


def call(method, request_id):
    conn.sendall((json.dumps({"jsonrpc": "2.0", "id": request_id, "method": method,
                              "params": {}, "token": token}) + "\n").encode())
    while True:
        reply = json.loads(lines.readline())
        if reply.get("id") == request_id:
            return reply["result"]


deadline = time.time() + 60
while True:
    tempo = call("transport.position", 1)["tempo"]
    tracks = call("tracks.list", 2)["tracks"]
    if tempo == 128.0 and len(tracks) > 1 and tracks[1]["muted"]:
        break
    if time.time() > deadline:
        sys.exit("the OSC example was not carried out: tempo %r, tracks %r" % (tempo, tracks))
    time.sleep(0.05)
