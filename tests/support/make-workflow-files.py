#!/usr/bin/env python3
"""Writes files that carry a ComfyUI workflow the way ComfyUI saves them, for the
workflow-file tests: PNGs with the workflow in a tEXt, a zTXt and an iTXt chunk (and
one with a chunk behind IEND and one whose chunk length runs past the end), a WebP
whose EXIF holds "workflow:" and "prompt:" texts, and an MP4 and a WebM whose comment
tag holds both in one object (made by ffmpeg).

    make-workflow-files.py FOLDER
"""
import json
import os
import struct
import subprocess
import sys
import zlib

UI = {
    "nodes": [
        {"id": 1, "type": "LoadImage", "inputs": [], "widgets_values": ["photo.png", "image"]},
        {"id": 2, "type": "SaveImage", "inputs": [{"name": "images", "type": "IMAGE", "link": 1}],
         "widgets_values": ["note: {\"tricky\" } braces"]},
    ],
    "links": [[1, 1, 0, 2, 0, "IMAGE"]],
    "extra": {"title": "Picture flow"},
}
API = {"2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0], "filename_prefix": "x"}},
       "1": {"class_type": "LoadImage", "inputs": {"image": "photo.png"}}}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(text_chunks, tail=b""):
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xff\x00\x00")
    body = chunk(b"IHDR", header) + b"".join(text_chunks) + chunk(b"IDAT", pixels)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"") + tail


def text(keyword, value):
    return chunk(b"tEXt", keyword.encode() + b"\x00" + value.encode())


def ztxt(keyword, value):
    return chunk(b"zTXt", keyword.encode() + b"\x00\x00" + zlib.compress(value.encode()))


def itxt(keyword, value, compressed=True):
    payload = zlib.compress(value.encode()) if compressed else value.encode()
    return chunk(b"iTXt", keyword.encode() + b"\x00" + (b"\x01" if compressed else b"\x00") + b"\x00en\x00Workflow\x00" + payload)


def webp():
    # A VP8L picture of one pixel and an EXIF chunk whose strings are what ComfyUI writes.
    vp8l = bytes([0x2F, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xFE, 0x07, 0x00])
    exif = b"Exif\x00\x00MM\x00*\x00\x00\x00\x08" + b"workflow:" + json.dumps(UI).encode() + b"\x00" + \
        b"prompt:" + json.dumps(API).encode() + b"\x00"
    chunks = b""
    for kind, data in ((b"VP8L", vp8l), (b"EXIF", exif)):
        chunks += kind + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WEBP" + chunks


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    ui, api = json.dumps(UI), json.dumps(API)
    files = {
        "text.png": png([text("prompt", api), text("workflow", ui)]),
        "ztxt.png": png([ztxt("workflow", ui)]),
        "itxt.png": png([itxt("workflow", ui)]),
        "itxt-plain.png": png([itxt("workflow", ui, compressed=False)]),
        "api-only.png": png([text("workflow", "not json"), text("prompt", api)]),
        "after-iend.png": png([], tail=text("workflow", ui)),
        "past-end.png": png([text("prompt", api)])[:-12] + struct.pack(">I", 0xFFFFFFF0) + b"tEXtworkflow\x00",
        "none.png": png([text("Software", "none")]),
        "workflow.webp": webp(),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    # A video keeps both in its comment tag, as one JSON object.
    comment = json.dumps({"prompt": API, "workflow": UI})
    for name, codec in (("workflow.mp4", "libx264"), ("workflow.webm", "libvpx-vp9")):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=16x16:d=0.2",
                        "-c:v", codec, "-metadata", "comment=" + comment, os.path.join(folder, name)], check=True)


main()
