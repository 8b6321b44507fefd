#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Packs files into a skin package (a zip archive the skin engine reads, which
checks that every entry's local header agrees with the directory).

    pack_skin.py <package.rdb> <file>...

Entries take the files' base names, in the order given, with a fixed time
stamp, so the same files always make the same package. The archive is
written beside the package and renamed over it only once it is complete.
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    target = argv[1]
    part = target + ".part"
    with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in argv[2:]:
            info = zipfile.ZipInfo(os.path.basename(path), date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                archive.writestr(info, f.read())
    with open(part, "rb") as f:
        os.fsync(f.fileno())
    os.replace(part, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
