#!/usr/bin/env python3
"""Packs the browser extension for the browsers that install packed extensions by themselves.

    pack_extension.py EXTENSION_FOLDER KEY_FILE OUTPUT_FOLDER

Writes into OUTPUT_FOLDER:
  "Browser Extension.crx"  the extension as Chromium installs it from an external-extension
                           entry (CRX3, signed with KEY_FILE);
  "Browser Extension.xpi"  the extension as Firefox installs it from a file;
  "Browser Extension.id"   two lines: the packed extension's Chromium ID, and its version.

KEY_FILE is an RSA private key in PEM; when it does not exist one is made there (the
build's own key: the ID follows from it, so a build directory keeps one key). Only the
Python standard library and the openssl command are needed.
"""
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import zipfile

# Entries get one fixed time, so the same files always pack to the same bytes.
FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def varint(n):
    out = b""
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field(number, data):
    """A length-delimited protocol-buffer field."""
    return varint((number << 3) | 2) + varint(len(data)) + data


def zipped(folder):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                info = zipfile.ZipInfo(os.path.relpath(path, folder), FIXED_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(path, "rb") as f:
                    z.writestr(info, f.read())
    return buf.getvalue()


def openssl(args, data=None):
    return subprocess.run(["openssl"] + args, input=data, check=True, capture_output=True).stdout


def main():
    folder, key, out = sys.argv[1:4]
    if not os.path.exists(key):
        os.makedirs(os.path.dirname(os.path.abspath(key)), exist_ok=True)
        openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key])
        os.chmod(key, 0o600)
    archive = zipped(folder)
    public = openssl(["pkey", "-in", key, "-pubout", "-outform", "DER"])
    digest = hashlib.sha256(public).digest()
    # CRX3: the signed data names the ID (the key's digest, first 16 bytes); the signature
    # covers a fixed prefix, the signed data and the archive.
    signed = field(1, digest[:16])
    message = b"CRX3 SignedData\x00" + struct.pack("<I", len(signed)) + signed + archive
    signature = openssl(["dgst", "-sha256", "-sign", key], message)
    header = field(2, field(1, public) + field(2, signature)) + field(10000, signed)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "Browser Extension.crx"), "wb") as f:
        f.write(b"Cr24" + struct.pack("<II", 3, len(header)) + header + archive)
    with open(os.path.join(out, "Browser Extension.xpi"), "wb") as f:
        f.write(archive)
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    ext_id = "".join(chr(ord("a") + int(c, 16)) for c in digest.hex()[:32])
    with open(os.path.join(out, "Browser Extension.id"), "w", encoding="utf-8") as f:
        f.write(ext_id + "\n" + version + "\n")


if __name__ == "__main__":
    main()
