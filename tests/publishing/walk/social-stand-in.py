#!/usr/bin/python3
"""Google's OAuth, the YouTube Data API and the X API v2 as far as a sign-in and a
publish need them, in the forms their documentation gives, on 127.0.0.1:

    social-stand-in.py FOLDER

Listens on a free port, which it writes to FOLDER/port once listening. Every
request's method and path goes to FOLDER/requests.log; the bytes of each uploaded
video are appended to FOLDER/youtube.bin and FOLDER/x.bin. The authorize pages
answer with a redirect to the redirect_uri, as a person who allowed the sign-in
sees it.
"""

import http.server
import json
import os
import re
import sys
import urllib.parse

folder = sys.argv[1]
sessions = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = list(headers) + [("Content-Type", "application/json; charset=UTF-8")]
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b""

    def note(self):
        with open(os.path.join(folder, "requests.log"), "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path in ("/o/oauth2/v2/auth", "/i/oauth2/authorize"):
            target = query["redirect_uri"] + "?" + urllib.parse.urlencode({"state": query["state"], "code": "4/0CODE"})
            return self.answer(302, headers=[("Location", target)])
        if url.path == "/youtube/v3/channels":
            return self.answer(200, {"kind": "youtube#channelListResponse", "items": [{
                "kind": "youtube#channel", "id": "UCwalk", "contentDetails": {"relatedPlaylists": {"uploads": "UUwalk"}},
                "snippet": {"title": "Walk Channel", "customUrl": "@walkchannel",
                            "thumbnails": {"default": {"url": "https://yt3.example/walk.jpg"}}}}]})
        if url.path == "/youtube/v3/playlistItems":
            return self.answer(200, {"items": [{"contentDetails": {"videoId": "WALKVID"}}]})
        if url.path == "/youtube/v3/videos":
            return self.answer(200, {"items": [{"id": "WALKVID", "snippet": {
                "title": "Walk video", "publishedAt": "2026-01-01T10:00:00Z"},
                "statistics": {"viewCount": "321", "likeCount": "12", "commentCount": "3"},
                "contentDetails": {"duration": "PT4S"}}]})
        if url.path == "/v2/reports":
            return self.answer(200, {"columnHeaders": [{"name": "video"}, {"name": "averageViewDuration"},
                                                       {"name": "averageViewPercentage"}],
                                     "rows": [["WALKVID", 3, 75.0]]})
        if url.path == "/2/users/me":
            return self.answer(200, {"data": {"id": "2244994945", "name": "Walk Person", "username": "walkperson"}})
        if url.path == "/2/media/upload":
            return self.answer(200, {"data": {"id": "MEDIA1", "processing_info": {"state": "succeeded"}}})
        self.answer(404, {"error": {"code": 404, "message": "Not found"}})

    def do_POST(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        data = self.body()
        if url.path == "/token":
            return self.answer(200, {"access_token": "ya29.walk", "expires_in": 3599, "refresh_token": "1//walk",
                                     "token_type": "Bearer"})
        if url.path == "/2/oauth2/token":
            return self.answer(200, {"access_token": "x-walk", "expires_in": 7200, "refresh_token": "x-refresh",
                                     "token_type": "bearer"})
        if url.path == "/upload/youtube/v3/videos":
            port = self.server.server_address[1]
            return self.answer(200, {}, [("Location", "http://127.0.0.1:%d/upload/session/walk" % port)])
        if url.path == "/2/media/upload/initialize":
            return self.answer(200, {"data": {"id": "MEDIA1", "media_key": "7_MEDIA1"}})
        m = re.match(r"^/2/media/upload/MEDIA1/append$", url.path)
        if m:
            boundary = self.headers["Content-Type"].split("boundary=")[1].encode()
            start = data.index(b'filename="chunk"')
            start = data.index(b"\r\n\r\n", start) + 4
            end = data.rindex(b"\r\n--" + boundary + b"--")
            with open(os.path.join(folder, "x.bin"), "ab") as f:
                f.write(data[start:end])
            return self.answer(204)
        if url.path == "/2/media/upload/MEDIA1/finalize":
            return self.answer(200, {"data": {"id": "MEDIA1", "processing_info": {"state": "pending",
                                                                                  "check_after_secs": 1}}})
        if url.path == "/2/tweets":
            return self.answer(201, {"data": {"id": "1880000000000000001", "text": "posted"}})
        self.answer(404, {"error": {"code": 404, "message": "Not found"}})

    def do_PUT(self):
        self.note()
        data = self.body()
        if self.path == "/upload/session/walk":
            with open(os.path.join(folder, "youtube.bin"), "ab") as f:
                f.write(data)
            first, rest = self.headers["Content-Range"][len("bytes "):].split("-")
            last, total = rest.split("/")
            if int(last) + 1 < int(total):
                return self.answer(308, headers=[("Range", "bytes=0-%s" % last)])
            return self.answer(200, {"kind": "youtube#video", "id": "WALKVID"})
        self.answer(404, {"error": {"code": 404, "message": "Not found"}})


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.part"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
server.serve_forever()
