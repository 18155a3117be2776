#!/usr/bin/python3
"""An HTTPS server on loopback for the tests, with the certificate given.

Prints "LISTENING <port>" once it accepts connections; ends on SIGTERM.
Paths: /text, /gzip and /deflate (compressed when asked), /missing (404),
/redirect/N (N redirects, then "arrived"), /set-cookie (sets one and
redirects to /cookies, which echoes the Cookie header), /echo (method,
headers and body as JSON), /big?size=N (with or without a length), /bomb (a small gzip
body that inflates to a megabyte),
/slow?total=N&chunk=M&delay=S, /stall (sends a little, then nothing).
"""
import argparse
import gzip
import json
import os
import signal
import ssl
import sys
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()

TEXT = "Ответ сервера: всё в порядке"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, code, body, content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = url.path
        if path == "/text":
            self.reply(200, TEXT.encode(query.get("charset", "utf-8")),
                       "text/plain; charset=" + query.get("charset", "utf-8"))
        elif path in ("/gzip", "/deflate"):
            data = TEXT.encode()
            if "gzip" in (self.headers.get("Accept-Encoding") or "") or path == "/deflate":
                if path == "/gzip":
                    data, encoding = gzip.compress(data), "gzip"
                else:
                    data, encoding = zlib.compress(data), "deflate"
                self.reply(200, data, headers=[("Content-Encoding", encoding)])
            else:
                self.reply(200, data)
        elif path == "/bomb":
            self.reply(200, gzip.compress(b"\0" * 1000000), headers=[("Content-Encoding", "gzip")])
        elif path == "/missing":
            self.reply(404, "Нет такой страницы".encode())
        elif path.startswith("/redirect/"):
            left = int(path.rsplit("/", 1)[1])
            if left > 0:
                self.reply(302, b"moved", headers=[("Location", "/redirect/%d" % (left - 1))])
            else:
                self.reply(200, b"arrived")
        elif path == "/set-cookie":
            self.reply(302, b"", headers=[("Set-Cookie", "session=abc123; Path=/"), ("Location", "/cookies")])
        elif path == "/cookies":
            self.reply(200, (self.headers.get("Cookie") or "").encode())
        elif path == "/echo":
            answer = {"method": self.command, "body": body.decode("utf-8", "replace"),
                      "contentType": self.headers.get("Content-Type") or "",
                      "userAgent": self.headers.get("User-Agent") or "",
                      "custom": self.headers.get("X-Desk") or ""}
            self.reply(200, json.dumps(answer).encode(), "application/json")
        elif path == "/big":
            size = int(query["size"])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "nolength" in query:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * 65536
            sent = 0
            try:
                while sent < size:
                    part = chunk[: min(len(chunk), size - sent)]
                    self.wfile.write(part)
                    sent += len(part)
            except OSError:
                pass
        elif path == "/slow":
            total, chunk, delay = int(query["total"]), int(query["chunk"]), float(query["delay"])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            try:
                sent = 0
                while sent < total:
                    part = min(chunk, total - sent)
                    self.wfile.write(b"y" * part)
                    self.wfile.flush()
                    sent += part
                    time.sleep(delay)
            except OSError:
                pass
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"z")
            self.wfile.flush()
            time.sleep(30)
        else:
            self.reply(400, b"unknown path")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        # The handshake runs in the request's thread, so a client that
        # refuses the certificate stalls nobody.
        sock, address = self.socket.accept()
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server = Server(("127.0.0.1", 0), Handler)
signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
print("LISTENING %d" % server.server_address[1], flush=True)
sys.stdout.flush()
server.serve_forever()
