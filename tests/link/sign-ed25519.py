#!/usr/bin/env python3
"""Signs stdin with a raw Ed25519 private key given in hex; prints the public key
and the signature in hex, one a line. A second opinion on the link's signing."""
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))
message = sys.stdin.buffer.read()
print(key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex())
print(key.sign(message).hex())
