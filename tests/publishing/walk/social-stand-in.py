#!/usr/bin/python3
"""Google's OAuth, the YouTube Data API, the X API v2, the AT Protocol (entry
server, a PDS below /pds and the video service), a Mastodon server, Meta's Graph
API with its login dialog and upload endpoint, and the Vimeo API with tus, as far as
a sign-in and a publish need them, in the forms their documentation gives, on
127.0.0.1:

    social-stand-in.py FOLDER [CERT KEY]

Listens on a free port, which it writes to FOLDER/port once listening, and with a
certificate and key also over https on another (FOLDER/tls-port; Mastodon servers
are reached over https only). Every request's method and path goes to
FOLDER/requests.log; the bytes of each uploaded video are appended to
FOLDER/<platform>.bin, and the Bluesky post record is kept in
FOLDER/bluesky-record.json. The authorize pages and Meta's login dialog answer with
a redirect to the redirect_uri, as a person who allowed the sign-in sees it.
"""

import http.server
import json
import os
import re
import ssl
import sys
import threading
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

    def base(self):
        return "%s://127.0.0.1:%d" % ("https" if isinstance(self.connection, ssl.SSLSocket) else "http",
                                       self.server.server_address[1])

    def keep(self, name, data):
        with open(os.path.join(folder, name), "ab") as f:
            f.write(data)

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
        if url.path == "/pds/xrpc/app.bsky.actor.getProfile":
            return self.answer(200, {"did": "did:plc:walk", "handle": "walk.bsky.social", "displayName": "Walk Sky"})
        if url.path == "/pds/xrpc/com.atproto.server.getServiceAuth":
            return self.answer(200, {"token": "bsky-service"})
        if url.path == "/xrpc/app.bsky.video.getJobStatus":
            return self.answer(200, {"jobStatus": {"jobId": "job-walk", "did": "did:plc:walk",
                                                   "state": "JOB_STATE_COMPLETED", "progress": 100,
                                                   "blob": {"$type": "blob", "ref": {"$link": "bafkreiwalk"},
                                                            "mimeType": "video/mp4", "size": 1}}})
        if url.path == "/oauth/authorize":
            target = query["redirect_uri"] + "?" + urllib.parse.urlencode({"code": "masto-code", "state": query["state"]})
            return self.answer(302, headers=[("Location", target)])
        if url.path == "/api/v1/accounts/verify_credentials":
            return self.answer(200, {"id": "109", "username": "walk", "acct": "walk", "display_name": "Walk Toot",
                                     "avatar": "https://files.example/walk.png"})
        if url.path == "/api/v2/instance":
            return self.answer(200, {"domain": "127.0.0.1", "configuration": {
                "statuses": {"max_characters": 500}, "media_attachments": {"video_size_limit": 103809024}}})
        if url.path == "/api/v1/media/MWALK":
            return self.answer(200, {"id": "MWALK", "type": "video", "url": "https://files.example/walk.mp4"})
        if url.path == "/me":
            return self.answer(200, {"uri": "/users/77", "name": "Walk Vimeo", "link": "https://vimeo.com/walkvimeo"})
        if url.path == "/v24.0/dialog/oauth":
            # Meta's dialog as a person meets it: one button to go on as the Page's owner.
            fragment = urllib.parse.urlencode({"access_token": "meta-short", "expires_in": "5183", "state": query["state"]})
            page = ("<html><head><title>Log in with Facebook</title></head>"
                    "<body style='font-family: sans-serif; margin: 0; background: #f0f2f5'>"
                    "<div style='background: #1877f2; color: white; padding: 24px; font-size: 28px'>facebook</div>"
                    "<p style='padding: 0 24px; font-size: 18px'>Brevanto is asking to manage your Pages and publish "
                    "to Instagram.</p><a id='go' href='%s#%s' style='display: block; margin: 40px 24px; "
                    "padding: 120px 0; background: #1877f2; color: white; text-align: center; font-size: 22px; "
                    "text-decoration: none; border-radius: 8px'>Continue as Walk Person</a></body></html>"
                    % (query["redirect_uri"], fragment))
            return self.answer(200, page.encode(), [("Content-Type", "text/html; charset=utf-8")])
        if url.path == "/connect/login_success.html":
            return self.answer(200, b"<html><body>Success</body></html>", [("Content-Type", "text/html")])
        if url.path == "/v24.0/oauth/access_token":
            return self.answer(200, {"access_token": "meta-long", "token_type": "bearer", "expires_in": 5183944})
        if url.path == "/v24.0/me/accounts":
            return self.answer(200, {"data": [{"id": "PAGEWALK", "name": "Walk Kitchen", "access_token": "page-walk",
                                               "instagram_business_account": {"id": "IGWALK", "username": "walkkitchen"}}]})
        if url.path == "/v24.0/VIDWALK":
            return self.answer(200, {"id": "VIDWALK", "status": {"video_status": "ready"}})
        self.answer(404, {"error": {"code": 404, "message": "Not found"}})

    def do_PATCH(self):
        self.note()
        data = self.body()
        if self.path == "/tus/walk":
            self.keep("vimeo.bin", data)
            offset = int(self.headers["Upload-Offset"]) + len(data)
            return self.answer(204, headers=[("Tus-Resumable", "1.0.0"), ("Upload-Offset", str(offset))])
        self.answer(404, {"error": "Not found"})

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
        if url.path == "/xrpc/com.atproto.server.createSession":
            return self.answer(200, {"did": "did:plc:walk", "handle": "walk.bsky.social", "accessJwt": "bsky-access",
                                     "refreshJwt": "bsky-refresh", "didDoc": {"id": "did:plc:walk", "service": [
                                         {"id": "#atproto_pds", "type": "AtprotoPersonalDataServer",
                                          "serviceEndpoint": self.base() + "/pds"}]}})
        if url.path == "/xrpc/app.bsky.video.uploadVideo":
            self.keep("bluesky.bin", data)
            return self.answer(200, {"jobId": "job-walk", "did": "did:plc:walk", "state": "JOB_STATE_CREATED"})
        if url.path == "/pds/xrpc/com.atproto.repo.createRecord":
            with open(os.path.join(folder, "bluesky-record.json"), "wb") as f:
                f.write(data)
            return self.answer(200, {"uri": "at://did:plc:walk/app.bsky.feed.post/3kwalk", "cid": "bafyreiwalk"})
        if url.path == "/api/v1/apps":
            return self.answer(200, {"id": "1", "name": "Brevanto", "client_id": "masto-client",
                                     "client_secret": "masto-secret"})
        if url.path == "/oauth/token":
            return self.answer(200, {"access_token": "masto-walk", "token_type": "Bearer",
                                     "scope": "write:statuses write:media read:accounts"})
        if url.path == "/api/v2/media":
            boundary = self.headers["Content-Type"].split("boundary=")[1].encode()
            start = data.index(b'name="file"')
            start = data.index(b"\r\n\r\n", start) + 4
            end = data.rindex(b"\r\n--" + boundary + b"--")
            self.keep("mastodon.bin", data[start:end])
            return self.answer(202, {"id": "MWALK", "type": "video", "url": None})
        if url.path == "/api/v1/statuses":
            return self.answer(200, {"id": "110", "url": self.base() + "/@walk/110"})
        if url.path == "/me/videos":
            return self.answer(201, {"uri": "/videos/900", "link": self.base() + "/900",
                                     "upload": {"approach": "tus", "upload_link": self.base() + "/tus/walk"}})
        if url.path == "/v24.0/PAGEWALK/video_reels":
            form = dict(urllib.parse.parse_qsl(data.decode()))
            if form.get("upload_phase") == "start":
                return self.answer(200, {"video_id": "VIDWALK",
                                         "upload_url": self.base() + "/video-upload/v24.0/VIDWALK"})
            return self.answer(200, {"success": True})
        if url.path == "/video-upload/v24.0/VIDWALK":
            self.keep("facebook.bin", data)
            return self.answer(200, {"success": True})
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


def announce(name, port):
    with open(os.path.join(folder, name + ".part"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, name + ".part"), os.path.join(folder, name))


if len(sys.argv) > 3:
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    threading.Thread(target=secure.serve_forever, daemon=True).start()
    announce("tls-port", secure.server_address[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
announce("port", server.server_address[1])
server.serve_forever()
