#!/usr/bin/python3
"""Writes rendezvous_golden.json: room values and sealed boxes computed apart from the host's code,
with Python's standard library and python3-cryptography, for the host's tests and the phone app.

Run with Debian's /usr/bin/python3 (python3-cryptography); the output is committed.
"""
import base64
import hashlib
import json
import pathlib
import struct

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SALT = b"qba-rdv-v1"
INFOS = {"room": b"room", "host": b"host", "guest": b"guest", "offer": b"offer", "answer": b"answer"}


def hkdf(secret, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=SALT, info=info).derive(secret)


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def keys_of(secret):
    host_token = b64url(hkdf(secret, INFOS["host"]))
    guest_token = b64url(hkdf(secret, INFOS["guest"]))
    return {
        "secret": secret.hex(),
        "roomID": hkdf(secret, INFOS["room"])[:16].hex(),
        "hostToken": host_token,
        "guestToken": guest_token,
        "guestHash": hashlib.sha256(guest_token.encode()).hexdigest(),
        "hostHash": hashlib.sha256(host_token.encode()).hexdigest(),
        "offerKey": hkdf(secret, INFOS["offer"]).hex(),
        "answerKey": hkdf(secret, INFOS["answer"]).hex(),
    }


def encoded(message):
    kinds = {"offer": 1, "answer": 2}
    out = struct.pack("<BBQ", 1, kinds[message["kind"]], message["timestamp"])
    out += bytes.fromhex(message["nonce"])
    out += struct.pack("<BBB", message["mapping"], message["flags"], len(message["candidates"]))
    for candidate in message["candidates"]:
        out += bytes(int(part) for part in candidate["address"].split("."))
        out += struct.pack("<H", candidate["port"])
    return out


def box_of(keys, message, box_nonce):
    kind = message["kind"]
    key = bytes.fromhex(keys["offerKey"] if kind == "offer" else keys["answerKey"])
    aad = "qba-rdv-v1/" + keys["roomID"] + "/" + kind
    plain = encoded(message)
    sealed = ChaCha20Poly1305(key).encrypt(box_nonce, plain, aad.encode())
    return {
        "room": keys["roomID"],
        "message": message,
        "encoded": plain.hex(),
        "aad": aad,
        "boxNonce": box_nonce.hex(),
        "box": b64url(box_nonce + sealed),
    }


def main():
    secrets = [bytes(range(0x00, 0x20)), bytes(range(0xFF, 0xDF, -1))]
    keys = [keys_of(secret) for secret in secrets]
    offer = {
        "kind": "offer", "timestamp": 1700000000123, "nonce": bytes(range(0xA0, 0xB0)).hex(),
        "mapping": 1, "flags": 1,
        "candidates": [{"address": "203.0.113.7", "port": 40001},
                       {"address": "198.51.100.20", "port": 5353}],
    }
    answer = {
        "kind": "answer", "timestamp": 1700000000456, "nonce": offer["nonce"],
        "mapping": 2, "flags": 0, "candidates": [{"address": "192.0.2.44", "port": 47800}],
    }
    golden = {
        "salt": SALT.decode(),
        "infos": {name: info.decode() for name, info in INFOS.items()},
        "keys": keys,
        "boxes": [box_of(keys[0], offer, bytes(range(0x10, 0x1C))),
                  box_of(keys[1], answer, bytes(range(0x20, 0x2C)))],
    }
    path = pathlib.Path(__file__).with_name("rendezvous_golden.json")
    path.write_text(json.dumps(golden, indent=2) + "\n")


if __name__ == "__main__":
    main()
