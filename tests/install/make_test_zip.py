#!/usr/bin/env python3
"""Writes a zip archive for the update tests, entry by entry as a JSON list describes it.

    make_test_zip.py <zip> <description.json>

Each entry: {"name": ..., "kind": "file" | "dir" | "symlink" | "fifo" | "chardev" | "socket",
"mode": octal permission bits, "data": text, "target": a link's target, "zeros": a length of zero
bytes written in 1 MiB blocks, "claim": an uncompressed length written into the headers in place
of the true one, "count": the entry repeated with "{}" in its name replaced by 0 .. count-1}.
Names are stored as they are: absolute ones and ones with ".." too.
"""
import json
import stat
import struct
import sys
import zipfile

KINDS = {
    "file": stat.S_IFREG,
    "dir": stat.S_IFDIR,
    "symlink": stat.S_IFLNK,
    "fifo": stat.S_IFIFO,
    "chardev": stat.S_IFCHR,
    "socket": stat.S_IFSOCK,
}
CHUNK = 1 << 20


def info_for(name, entry):
    kind = entry.get("kind", "file")
    mode = entry.get("mode", 0o755 if kind in ("dir", "symlink") else 0o644)
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.create_system = 3  # Unix: the mode lives in the upper half of the external attributes
    info.external_attr = ((KINDS[kind] | mode) << 16) | (0x10 if kind == "dir" else 0)
    # Only zeros are worth compressing; deflating thousands of tiny entries costs seconds.
    info.compress_type = zipfile.ZIP_DEFLATED if "zeros" in entry else zipfile.ZIP_STORED
    return info


def write_entry(archive, name, entry):
    info = info_for(name, entry)
    if "zeros" in entry:
        with archive.open(info, "w", force_zip64=entry["zeros"] >= 0x7FFFFFFF) as out:
            left = entry["zeros"]
            block = bytes(CHUNK)
            while left > 0:
                out.write(block[: min(left, CHUNK)])
                left -= CHUNK
    else:
        archive.writestr(info, entry.get("target", entry.get("data", "")).encode())


def claim_sizes(path, claims):
    """Writes the claimed uncompressed lengths into the local and central headers."""
    with open(path, "r+b") as raw:
        data = bytearray(raw.read())
    with zipfile.ZipFile(path) as archive:
        infos = {info.filename: info for info in archive.infolist()}
    end = data.rfind(b"PK\x05\x06")
    central = struct.unpack_from("<I", data, end + 16)[0]
    while data[central : central + 4] == b"PK\x01\x02":
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, central + 28)
        name = data[central + 46 : central + 46 + name_length].decode()
        if name in claims:
            struct.pack_into("<I", data, central + 24, claims[name])
            struct.pack_into("<I", data, infos[name].header_offset + 22, claims[name])
        central += 46 + name_length + extra_length + comment_length
    with open(path, "wb") as raw:
        raw.write(data)


def main(path, description):
    with open(description, encoding="utf-8") as source:
        entries = json.load(source)
    claims = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            names = [entry["name"]]
            if "count" in entry:
                names = [entry["name"].replace("{}", str(i)) for i in range(entry["count"])]
            for name in names:
                write_entry(archive, name, entry)
                if "claim" in entry:
                    claims[name] = entry["claim"]
    if claims:
        claim_sizes(path, claims)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
