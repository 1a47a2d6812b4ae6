#!/usr/bin/env python3
"""Checks a station's status server from outside, as a watcher would.

  status-http-check.py URL [--token-file FILE] [--filed]

URL is the server's root ("http://127.0.0.1:PORT/"). The three paths answer
with their content types; status.json is one JSON object with the keys a
watcher relies on; anything else is refused: a path not served (404), a
method other than GET or HEAD (405), a malformed or oversized request (a 4xx
or a closed connection), after which the server still answers. With a token
file, a request without the token or with a wrong one gets 401. --filed asks
for at least one filed run. Prints what failed and exits 1, else prints "ok".
"""
import argparse
import json
import socket
import sys
import urllib.error
import urllib.parse
import urllib.request

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def get(url, path, token=None, method="GET"):
    request = urllib.request.Request(urllib.parse.urljoin(url, path), method=method)
    if token is not None:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def raw(url, data):
    """Sends bytes as they are; the status code answered, or None when the
    server closed the connection without an answer."""
    parts = urllib.parse.urlsplit(url)
    with socket.create_connection((parts.hostname, parts.port), timeout=30) as s:
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
        except OSError:
            return None
        answer = b""
        try:
            while len(answer) < 64:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            return None
    if not answer.startswith(b"HTTP/1."):
        return None
    return int(answer.split(b" ")[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--token-file")
    parser.add_argument("--filed", action="store_true")
    args = parser.parse_args()
    token = None
    if args.token_file:
        with open(args.token_file) as f:
            token = f.readline().strip()
        for what, sent in (("no token", None), ("a wrong token", token + "x")):
            for path in ("/", "/status.json", "/metrics"):
                status, headers, _ = get(args.url, path, sent)
                if status != 401:
                    fail(f"{path} with {what}: {status}, expected 401")
                elif "Bearer" not in headers.get("WWW-Authenticate", ""):
                    fail(f"{path} with {what}: no WWW-Authenticate: Bearer")

    status, headers, body = get(args.url, "/status.json", token)
    if status != 200 or not headers.get("Content-Type", "").startswith("application/json"):
        fail(f"/status.json: {status} {headers.get('Content-Type')}")
    else:
        doc = json.loads(body)
        for key in ("state", "status_line", "start_button", "next_run", "last_report"):
            if not isinstance(doc.get(key), str):
                fail(f"/status.json: no text {key}")
        runs = doc.get("runs", {})
        if not all(isinstance(runs.get(k), int) for k in ("started", "filed")) or not isinstance(
            runs.get("not_filed"), dict
        ):
            fail(f"/status.json: runs malformed: {runs}")
        elif args.filed and runs["filed"] < 1:
            fail(f"/status.json: no run filed: {runs}")

    status, headers, body = get(args.url, "/metrics", token)
    text = body.decode("utf-8", "replace")
    if status != 200 or not headers.get("Content-Type", "").startswith("text/plain"):
        fail(f"/metrics: {status} {headers.get('Content-Type')}")
    for name in ("uv_runs_started_total", "uv_runs_filed_total", "uv_mains_power"):
        if f"\n{name} " not in "\n" + text:
            fail(f"/metrics: no {name}")
    if args.filed and "uv_last_filed_run_timestamp_seconds " not in text:
        fail("/metrics: no time of the last filed run")

    status, headers, body = get(args.url, "/", token)
    if status != 200 or not headers.get("Content-Type", "").startswith("text/html"):
        fail(f"/: {status} {headers.get('Content-Type')}")
    elif b'id="state"' not in body:
        fail("/: no state on the page")

    for path in ("/index.html", "/status.json/x", "/../Mode.Dat", "/Mode.Dat", "/metrics/"):
        status, _, _ = get(args.url, path, token)
        if status != 404:
            fail(f"{path}: {status}, expected 404")
    status, _, _ = get(args.url, "/status.json", token, method="POST")
    if status != 405:
        fail(f"POST /status.json: {status}, expected 405")

    auth = f"Authorization: Bearer {token}\r\n" if token else ""
    requests = {
        "a malformed request line": b"NOT A REQUEST\r\n\r\n",
        "a request line without a version": b"GET /status.json\r\n\r\n",
        "an oversized header": (
            "GET /status.json HTTP/1.1\r\nHost: x\r\n" + auth + "X-Big: " + "a" * 200000 + "\r\n\r\n"
        ).encode(),
        "an oversized path": ("GET /" + "a" * 200000 + " HTTP/1.1\r\nHost: x\r\n\r\n").encode(),
        "a body": (
            "POST / HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 100000\r\n\r\n" + "a" * 100000
        ).encode(),
    }
    for what, data in requests.items():
        status = raw(args.url, data)
        if status is not None and not 400 <= status < 500:
            fail(f"{what}: {status}, expected a 4xx or a closed connection")
        status, _, _ = get(args.url, "/status.json", token)
        if status != 200:
            fail(f"after {what}: /status.json {status}, expected 200")

    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
