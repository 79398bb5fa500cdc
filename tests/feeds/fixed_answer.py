#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An HTTP server on a free port of 127.0.0.1 that answers every request
with one status, content type and body, as a proxy or another server where
InfluxDB should be might: fixed_answer.py STATUS CONTENT_TYPE BODY. It
prints its port once it listens."""
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

STATUS = int(sys.argv[1])
CONTENT_TYPE = sys.argv[2]
BODY = sys.argv[3].encode()


class FixedAnswer(BaseHTTPRequestHandler):
    def answer(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(STATUS)
        if CONTENT_TYPE:
            self.send_header("Content-Type", CONTENT_TYPE)
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), FixedAnswer)
print(server.server_port, flush=True)
server.serve_forever()
