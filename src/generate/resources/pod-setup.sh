#!/bin/bash
# Sets up a rented GPU pod for Brevanto's flows: installs ComfyUI, the node packs and
# the model files of the install plan, then starts ComfyUI. While it works it serves
# one line, "status.txt", on port 8080: the step under way, "ready" once ComfyUI
# answers, or "error: " and what went wrong.
#
# The environment comes with the pod's create request:
#   MODELS_B64     the install plan (comfyTag, models, packs, extraHosts), JSON in Base64
#   MODEL_SETS     the model sets by name, joined with ","
#   POD_TOKEN      every request to ComfyUI and to the status file must carry
#                  "Authorization: Bearer <token>" (or "?token=<token>")
#   HF_TOKEN       for gated Hugging Face downloads (only when needed)
#   CIVITAI_TOKEN  for Civitai downloads (only when needed)
# ROOT moves everything below another folder; POD_SERVE=0 starts no listener (both
# for checking the script off a pod).

set -Eeuo pipefail

ROOT="${ROOT:-}"
WORK="$ROOT/workspace"
STATUS_DIR="$ROOT/srv/brevanto"
STATUS_FILE="$STATUS_DIR/status.txt"
COMFY="$WORK/ComfyUI"
INNER_PORT=8189
POD_SERVE="${POD_SERVE:-1}"
MODELS_B64="${MODELS_B64:-}"
MODEL_SETS="${MODEL_SETS:-}"
POD_TOKEN="${POD_TOKEN:-}"
HF_TOKEN="${HF_TOKEN:-}"
CIVITAI_TOKEN="${CIVITAI_TOKEN:-}"

mkdir -p "$WORK" "$STATUS_DIR"
echo "Setting up for the model sets: ${MODEL_SETS:-none}"

# Writes the status line; secrets never reach it.
status() {
  local line="$1"
  for secret in "$HF_TOKEN" "$CIVITAI_TOKEN" "$POD_TOKEN"; do
    if [ -n "$secret" ]; then line="${line//"$secret"/***}"; fi
  done
  printf '%s\n' "${line:0:400}" >"$STATUS_FILE.new"
  mv "$STATUS_FILE.new" "$STATUS_FILE"
}

fail() {
  status "error: $1"
  exit 1
}
trap 'fail "the set-up stopped at line $LINENO"' ERR

status "booting"

# The status file and, in front of ComfyUI, a door that lets in only requests with
# the pod's token (plain bytes after the head, so the progress socket passes too).
serve() {
  python3 - "$STATUS_FILE" "$POD_TOKEN" "$INNER_PORT" <<'PY' &
import asyncio, sys
status_file, token, inner = sys.argv[1], sys.argv[2], int(sys.argv[3])

def allowed(head):
    if not token:
        return True
    lines = head.split(b"\r\n")
    target = lines[0].split(b" ")[1] if len(lines[0].split(b" ")) > 1 else b""
    if (b"token=" + token.encode()) in target:
        return True
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"authorization" and value.strip() == b"Bearer " + token.encode():
            return True
    return False

async def read_head(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    if len(head) > 65536:
        raise ValueError("head too large")
    return head

async def refuse(writer, code=b"401 Unauthorized"):
    writer.write(b"HTTP/1.1 " + code + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    await writer.drain()
    writer.close()

async def admitted(reader, writer):
    """The request's head when it carries the token; None once refused."""
    try:
        head = await read_head(reader)
    except Exception:
        writer.close()
        return None
    if not allowed(head):
        await refuse(writer)
        return None
    return head

async def status(reader, writer):
    head = await admitted(reader, writer)
    if head is None:
        return
    if not head.split(b" ")[1].split(b"?")[0] == b"/status.txt":
        return await refuse(writer, b"404 Not Found")
    try:
        with open(status_file, "rb") as f:
            body = f.read(4096)
    except OSError:
        body = b"booting\n"
    writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                 b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
    await writer.drain()
    writer.close()

async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    finally:
        writer.close()

async def door(reader, writer):
    head = await admitted(reader, writer)
    if head is None:
        return
    try:
        inner_reader, inner_writer = await asyncio.open_connection("127.0.0.1", inner)
    except OSError:
        return await refuse(writer, b"502 Bad Gateway")
    inner_writer.write(head)
    await asyncio.gather(pipe(reader, inner_writer), pipe(inner_reader, writer), return_exceptions=True)

async def main():
    a = await asyncio.start_server(status, "0.0.0.0", 8080)
    b = await asyncio.start_server(door, "0.0.0.0", 8188)
    async with a, b:
        await asyncio.gather(a.serve_forever(), b.serve_forever())

asyncio.run(main())
PY
}
if [ "$POD_SERVE" != "0" ]; then serve; fi

# The plan, read once into plain lines: "tag <tag>", "pack <repo> <commit>",
# "model <folder> <url> <gated> <name>", "host <host>".
PLAN_LINES="$WORK/.plan"
if ! printf '%s' "$MODELS_B64" | base64 -d 2>/dev/null | python3 -c '
import json, sys
plan = json.load(sys.stdin)
def word(v):
    v = str(v)
    if not v or any(c.isspace() for c in v):
        raise SystemExit("a plan value holds a space")
    return v
if plan.get("comfyTag"):
    print("tag", word(plan["comfyTag"]))
for p in plan["packs"]:
    print("pack", word(p["repo"]), word(p.get("commit") or "-"))
for m in plan["models"]:
    print("model", word(m["folder"]), word(m["url"]), "1" if m.get("gated") else "0", word(m.get("name") or "-"))
for h in plan.get("extraHosts") or []:
    print("host", word(h))
' >"$PLAN_LINES"; then
  fail "the install plan could not be read"
fi

TAG=""
HOSTS=("huggingface.co" "github.com" "raw.githubusercontent.com")
while read -r kind a _; do
  case "$kind" in
    tag) TAG="$a" ;;
    host) HOSTS+=("$a") ;;
  esac
done <"$PLAN_LINES"

host_of() {
  local rest="${1#https://}"
  if [ "$rest" = "$1" ]; then
    echo ""
    return
  fi
  rest="${rest%%/*}"
  echo "${rest%%:*}"
}

allowed_host() {
  local host
  host="$(host_of "$1")"
  for h in "${HOSTS[@]}"; do
    if [ "$host" = "$h" ]; then return 0; fi
  done
  return 1
}

status "installing ComfyUI"
if [ ! -d "$COMFY/.git" ]; then
  git clone --quiet https://github.com/comfyanonymous/ComfyUI "$COMFY" || fail "ComfyUI could not be downloaded"
fi
if [ -n "$TAG" ]; then
  git -C "$COMFY" checkout --quiet "$TAG" || fail "ComfyUI $TAG could not be checked out"
fi
pip install --quiet -r "$COMFY/requirements.txt" || fail "ComfyUI's requirements could not be installed"

status "installing node packs"
while read -r kind repo commit; do
  [ "$kind" = "pack" ] || continue
  allowed_host "$repo" || fail "the node pack $repo is not on an allowed host"
  dir="$COMFY/custom_nodes/$(basename "$repo" .git)"
  if [ ! -d "$dir/.git" ]; then
    git clone --quiet "$repo" "$dir" || fail "the node pack $repo could not be downloaded"
  fi
  if [ "$commit" != "-" ]; then
    git -C "$dir" checkout --quiet "$commit" || fail "the node pack $repo has no commit $commit"
  fi
  if [ -f "$dir/requirements.txt" ]; then
    pip install --quiet -r "$dir/requirements.txt" || fail "the node pack $repo could not install its requirements"
  fi
done <"$PLAN_LINES"

total="$(grep -c '^model ' "$PLAN_LINES" || true)"
count=0
status "downloading models 0/$total"
while read -r kind folder url gated name; do
  [ "$kind" = "model" ] || continue
  count=$((count + 1))
  allowed_host "$url" || fail "the model $url is not on an allowed host"
  case "$folder" in
    */* | .* | "") fail "the model folder $folder is not a folder name" ;;
  esac
  if [ "$name" = "-" ]; then name="$(basename "${url%%\?*}")"; fi
  case "$name" in
    */* | .* | "") fail "the model name $name is not a file name" ;;
  esac
  mkdir -p "$COMFY/models/$folder"
  target="$COMFY/models/$folder/$name"
  status "downloading models $count/$total: $name"
  if [ -s "$target" ]; then continue; fi
  headers=()
  host="$(host_of "$url")"
  if [ "$gated" = "1" ] && [ "$host" = "huggingface.co" ]; then
    [ -n "$HF_TOKEN" ] || fail "the model $name needs a Hugging Face token"
    headers=(-H "Authorization: Bearer $HF_TOKEN")
  elif [ "$host" = "civitai.com" ] && [ -n "$CIVITAI_TOKEN" ]; then
    headers=(-H "Authorization: Bearer $CIVITAI_TOKEN")
  fi
  if ! curl -fsSL --retry 3 "${headers[@]}" -o "$target.part" "$url"; then
    rm -f "$target.part"
    fail "the model $name could not be downloaded"
  fi
  mv "$target.part" "$target"
done <"$PLAN_LINES"

status "starting ComfyUI"
(cd "$COMFY" && python3 main.py --listen 127.0.0.1 --port "$INNER_PORT" >"$WORK/comfyui.log" 2>&1) &
comfy=$!
for _ in $(seq 1 300); do
  if curl -fs -o /dev/null "http://127.0.0.1:$INNER_PORT/system_stats"; then
    trap - ERR
    status "ready"
    wait "$comfy" || true
    exit 0
  fi
  if ! kill -0 "$comfy" 2>/dev/null; then fail "ComfyUI stopped while starting"; fi
  sleep 2
done
fail "ComfyUI did not answer within 10 minutes"
