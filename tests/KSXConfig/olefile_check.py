#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks a configuration file with an independent compound-file reader.

usage: olefile_check.py FILE KEY NAME=HEX [NAME=HEX ...]

The file must be a compound file holding the storages KSX and KSX/ComCfg,
whose streams are exactly the NAMEs given, each holding the RC4
encipherment (with KEY; "-" for none) of the plain bytes HEX. Exit status 0 when all
holds; otherwise the reasons are printed and the status is 1.
"""
import sys

import olefile


def rc4(key: bytes, data: bytes) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def main(argv):
    path, key = argv[1], argv[2].encode("ascii")
    cipher = (lambda data: data) if key == b"-" else (lambda data: rc4(key, data))
    expected = {}
    for arg in argv[3:]:
        name, _, plain = arg.partition("=")
        expected[name] = bytes.fromhex(plain)
    problems = []
    if not olefile.isOleFile(path):
        print("not a compound file")
        return 1
    with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
        for storage in (["KSX"], ["KSX", "ComCfg"]):
            if ole.get_type(storage) != olefile.STGTY_STORAGE:
                problems.append("no storage " + "/".join(storage))
        streams = {entry[2] for entry in ole.listdir(streams=True, storages=False)
                   if len(entry) == 3 and entry[:2] == ["KSX", "ComCfg"]}
        if streams != set(expected):
            problems.append("streams %s, expected %s" % (sorted(streams), sorted(expected)))
        for name, plain in expected.items():
            if name not in streams:
                continue
            stored = ole.openstream(["KSX", "ComCfg", name]).read()
            if stored != cipher(plain):
                problems.append("%s holds %s, expected RC4 of %s" % (name, stored.hex(), plain.hex()))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
