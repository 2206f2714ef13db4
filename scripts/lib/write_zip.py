"""write_zip.py <zip> <epoch> <name> <file> [<name> <file> ...]

Writes a zip whose bytes depend on nothing but the members' names and
contents: the members in the byte order of their names, each dated <epoch>
(seconds since 1970, UTC; a zip holds local times, and the release's say
UTC), made on "Unix" with mode 755 for a program and 644 for anything else,
compressed with deflate at level 9, with no extra fields. scripts/package
writes the release with it; run it with Debian's /usr/bin/python3.
"""
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC: a zip cannot hold an earlier date


def main(argv):
    if len(argv) < 5 or len(argv) % 2 == 0:
        sys.exit(__doc__.strip().splitlines()[0])
    out, epoch = argv[1], int(argv[2])
    members = sorted(zip(argv[3::2], argv[4::2]), key=lambda member: member[0].encode())
    names = [name for name, _ in members]
    if len(set(names)) != len(names):
        sys.exit("write_zip.py: a member name is given twice")
    date_time = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in members:
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            mode = 0o755 if name.lower().endswith(".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            with open(path, "rb") as member:
                archive.writestr(info, member.read(), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
