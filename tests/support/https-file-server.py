#!/usr/bin/python3
"""A file server over https on 127.0.0.1 for the tests:

    https-file-server.py CERT.pem KEY.pem FOLDER PORT-FILE LOG-FILE

Serves FOLDER's files (GET and HEAD) on a free port, which it writes to PORT-FILE
once listening; each request's method and path goes to LOG-FILE. Paths under
/broken/ promise the whole file and stop half way.
"""

import http.server
import os
import ssl
import sys

cert, key, folder, port_file, log_file = sys.argv[1:6]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, *args):
        pass

    def note(self):
        with open(log_file, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def broken(self, body):
        path = os.path.join(folder, self.path[len("/broken/"):].lstrip("/"))
        data = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)

    def do_HEAD(self):
        self.note()
        if self.path.startswith("/broken/"):
            return self.broken(False)
        super().do_HEAD()

    def do_GET(self):
        self.note()
        if self.path.startswith("/broken/"):
            return self.broken(True)
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
