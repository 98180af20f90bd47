#!/bin/bash
# Runs the pod's set-up script off a pod: everything below a scratch ROOT, no
# listeners, and git, pip and curl played by small fakes that log their arguments.
# Checks the status line the script leaves and what it asked for:
#   pod-setup-harness.sh SCRIPT
set -euo pipefail

script="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

bash -n "$script" || { echo "FAIL: bash -n"; exit 1; }
shellcheck "$script" || { echo "FAIL: shellcheck"; exit 1; }

mkdir -p "$scratch/bin"
cat >"$scratch/bin/git" <<'FAKE'
#!/bin/bash
echo "git $*" >>"$LOG"
if [ "$1" = "clone" ]; then
  dir="${*: -1}"
  mkdir -p "$dir/.git"
  case "$3" in *ComfyUI) printf 'import sys\n' >"$dir/main.py"; : >"$dir/requirements.txt" ;; esac
fi
if [ "$1" = "-C" ] && [ "$3" = "checkout" ] && [ "${*: -1}" = "${GIT_MISSING:-none}" ]; then exit 1; fi
exit 0
FAKE
cat >"$scratch/bin/pip" <<'FAKE'
#!/bin/bash
echo "pip $*" >>"$LOG"
FAKE
cat >"$scratch/bin/curl" <<'FAKE'
#!/bin/bash
echo "curl $*" >>"$LOG"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o) out="$2"; shift ;;
  esac
  url="$1"
  shift
done
case "$url" in *"${CURL_FAILS:-never}"*) exit 22 ;; esac
if [ -n "$out" ] && [ "$out" != /dev/null ]; then echo model >"$out"; fi
exit 0
FAKE
chmod +x "$scratch/bin/"*

plan() { printf '%s' "$1" | base64 -w0; }

# run NAME EXPECTED-STATUS-PREFIX PLAN-JSON [VAR=VALUE…]
run() {
  local name="$1" expected="$2" json="$3"
  shift 3
  local root="$scratch/$name"
  mkdir -p "$root"
  export LOG="$root/log"
  : >"$LOG"
  env PATH="$scratch/bin:$PATH" ROOT="$root" POD_SERVE=0 MODELS_B64="$(plan "$json")" MODEL_SETS="wan,ltx25" \
    POD_TOKEN="tok-secret" "$@" bash "$script" >"$root/out" 2>&1 || true
  local line
  line="$(cat "$root/srv/brevanto/status.txt" 2>/dev/null || echo "(no status file)")"
  if [[ "$line" != "$expected"* ]]; then
    echo "FAIL: $name: status \"$line\", wanted \"$expected…\""
    sed 's/^/    /' "$root/out"
    failures=$((failures + 1))
  else
    echo "ok: $name: $line"
  fi
}

expect_log() {
  if ! grep -qF -- "$2" "$scratch/$1/log"; then
    echo "FAIL: $1: no \"$2\" among the calls"
    sed 's/^/    /' "$scratch/$1/log"
    failures=$((failures + 1))
  fi
}
expect_no_log() {
  if grep -qF -- "$2" "$scratch/$1/log"; then
    echo "FAIL: $1: \"$2\" should not have been called"
    failures=$((failures + 1))
  fi
}

full='{"comfyTag":"v0.3.40","models":[
  {"folder":"vae","url":"https://huggingface.co/a/b/resolve/main/vae.safetensors"},
  {"folder":"unet","url":"https://huggingface.co/a/c/resolve/main/unet.safetensors","gated":true,"name":"wan.safetensors"},
  {"folder":"loras","url":"https://civitai.com/api/download/models/9?type=Model","name":"style.safetensors"}],
  "packs":[{"repo":"https://github.com/a/nodes","commit":"abc123"},{"repo":"https://github.com/b/more"}],
  "extraHosts":["civitai.com"]}'

run ready "ready" "$full" HF_TOKEN=hf_secret CIVITAI_TOKEN=cv_secret
expect_log ready "git clone --quiet https://github.com/comfyanonymous/ComfyUI"
expect_log ready "checkout --quiet v0.3.40"
expect_log ready "checkout --quiet abc123"
expect_log ready "Authorization: Bearer hf_secret -o $scratch/ready/workspace/ComfyUI/models/unet/wan.safetensors.part"
expect_log ready "Authorization: Bearer cv_secret -o $scratch/ready/workspace/ComfyUI/models/loras/style.safetensors.part"
expect_no_log ready "Bearer hf_secret -o $scratch/ready/workspace/ComfyUI/models/vae"
[ -s "$scratch/ready/workspace/ComfyUI/models/vae/vae.safetensors" ] || {
  echo "FAIL: ready: the model named by its address is missing"
  failures=$((failures + 1))
}

run empty-plan "ready" '{"models":[],"packs":[]}'
run unreadable-plan "error: the install plan could not be read" 'not json'
run gated-without-token "error: the model wan.safetensors needs a Hugging Face token" "$full"
run other-host "error: the model https://example.org/x.bin is not on an allowed host" \
  '{"models":[{"folder":"vae","url":"https://example.org/x.bin"}],"packs":[]}'
run escaping-name "error: the model name ../../x is not a file name" \
  '{"models":[{"folder":"vae","url":"https://huggingface.co/x","name":"../../x"}],"packs":[]}'
run missing-commit "error: the node pack https://github.com/a/nodes has no commit abc123" "$full" \
  HF_TOKEN=hf_secret GIT_MISSING=abc123
run failed-download "error: the model style.safetensors could not be downloaded" "$full" \
  HF_TOKEN=hf_secret CURL_FAILS=civitai.com
# A secret in a failing address never reaches the status line.
run scrubbed "error: the model https://example.org/*** is not on an allowed host" \
  '{"models":[{"folder":"vae","url":"https://example.org/hf_secret"}],"packs":[]}' HF_TOKEN=hf_secret

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all set-up runs ended as expected"
