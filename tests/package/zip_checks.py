"""Checks of a release zip, for scripts/check-package (Debian's /usr/bin/python3).

  zip_checks.py layout <zip> <checkout> <epoch>
      The zip holds Tarvik.exe and TarvikCmd.exe as the checkout's release
      build made them (build/release/bin), README.md, CHANGELOG.md and every
      file git tracks below docs/ and deploy/, each with the checkout's bytes,
      and nothing else; in the byte order of the names, each dated <epoch>
      (UTC, to the zip's two seconds), deflated, mode 755 for a program and
      644 for the rest.
  zip_checks.py same <zip> <zip>
      The two zips are the same bytes; if not, the members that differ and,
      for a program, the first bytes where and any folder name in it.
  zip_checks.py signed <signed zip> <unsigned zip>
      The same members with the same bytes, but each program of the first is
      the second's with an Authenticode signature appended: only the PE
      checksum and the certificate table's entry differ before it.
  zip_checks.py versions <zip> <version>
      The version blocks: Tarvik.exe's 6.0.0.0, ProductName "Polyvance for
      NX"; TarvikCmd.exe's <version>.0 (numbers and texts).

Each prints what is wrong and exits 1 when anything is.
"""
import os
import struct
import subprocess
import sys
import time
import zipfile

PROGRAMS = ("Tarvik.exe", "TarvikCmd.exe")
problems = []


def problem(text):
    problems.append(text)
    print(text)


def members(path):
    with zipfile.ZipFile(path) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()}


def check_layout(zip_path, checkout, epoch):
    tracked = subprocess.run(["git", "-C", checkout, "ls-files", "-z", "--", "docs", "deploy"],
                             check=True, capture_output=True).stdout.decode().split("\0")
    wanted = {name: os.path.join(checkout, name)
              for name in ["README.md", "CHANGELOG.md"] + [t for t in tracked if t]}
    for program in PROGRAMS:
        wanted[program] = os.path.join(checkout, "build", "release", "bin", program)
    if not any(name.startswith("deploy/") for name in wanted) or "docs/design.md" not in wanted:
        problem("the checkout has no tracked files below deploy/ or no docs/design.md")
    with zipfile.ZipFile(zip_path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        if names != sorted(wanted, key=str.encode):
            problem(f"members {names}, wanted {sorted(wanted, key=str.encode)}")
        date_time = time.gmtime(epoch - epoch % 2)[:6]
        for info in infos:
            if info.filename not in wanted:
                continue
            with open(wanted[info.filename], "rb") as f:
                if archive.read(info) != f.read():
                    problem(f"{info.filename}: not the bytes of {wanted[info.filename]}")
            mode = 0o755 if info.filename.endswith(".exe") else 0o644
            if info.date_time != date_time:
                problem(f"{info.filename}: dated {info.date_time}, not {date_time}")
            if info.external_attr >> 16 != 0o100000 | mode or info.extra:
                problem(f"{info.filename}: mode {info.external_attr >> 16:o}, extra {info.extra!r}")
            if info.compress_type != zipfile.ZIP_DEFLATED:
                problem(f"{info.filename}: not deflated")


def check_same(first, second):
    with open(first, "rb") as f, open(second, "rb") as g:
        if f.read() == g.read():
            return
    problem(f"{first} and {second} differ")
    a, b = members(first), members(second)
    for name in sorted(set(a) | set(b)):
        if a.get(name) == b.get(name):
            continue
        if name not in a or name not in b:
            problem(f"  {name}: in one zip only")
            continue
        offsets = [i for i in range(min(len(a[name]), len(b[name]))) if a[name][i] != b[name][i]]
        problem(f"  {name}: {len(a[name])} and {len(b[name])} bytes, "
                f"{len(offsets)} differ, first at {offsets[:8]}")
        for data in (a[name], b[name]):
            paths = sorted({s for s in data.split(b"\0") if b"/tmp/" in s or b"/work/" in s})
            if paths:
                problem(f"    folder names in it: {paths[:5]}")


def pe_offsets(data):
    """Offsets of the PE checksum and of the certificate table's entry."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", data, pe + 24)[0] != 0x20B:
        return None
    optional = pe + 24
    return optional + 64, optional + 112 + 4 * 8


def check_signed(signed_zip, unsigned_zip):
    signed, unsigned = members(signed_zip), members(unsigned_zip)
    if sorted(signed) != sorted(unsigned):
        problem(f"members {sorted(signed)} and {sorted(unsigned)}")
    for name in sorted(set(signed) & set(unsigned)):
        s, u = signed[name], unsigned[name]
        if name not in PROGRAMS:
            if s != u:
                problem(f"{name}: changed by the signing")
            continue
        offsets = pe_offsets(u)
        if offsets is None:
            problem(f"{name}: not a 64-bit PE program")
            continue
        checksum, entry = offsets
        if u[entry:entry + 8] != bytes(8):
            problem(f"{name}: the unsigned program has a certificate table")
        table, size = struct.unpack_from("<II", s, entry)
        if not (len(u) <= table < len(u) + 8 and table + size == len(s) and size > 0):
            problem(f"{name}: certificate table at {table}, {size} bytes, in a file of {len(s)}")
            continue
        if s[len(u):table] != bytes(table - len(u)):
            problem(f"{name}: the padding before the signature is not zeros")

        def masked(data):
            data = bytearray(data[:len(u)])
            data[checksum:checksum + 4] = bytes(4)
            data[entry:entry + 8] = bytes(8)
            return data

        if masked(s) != masked(u):
            problem(f"{name}: the signing changed more than the checksum and the table entry")


def version_text(data, key):
    """The value of `key` in a version block's string table (UTF-16)."""
    start = data.find(key.encode("utf-16-le") + b"\0\0")
    if start < 0:
        return None
    i = start + 2 * len(key) + 2
    while data[i:i + 2] == b"\0\0":
        i += 2
    end = i
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[i:end].decode("utf-16-le")


def fixed_version(data):
    """FILEVERSION and PRODUCTVERSION of the block, each as "a.b.c.d"."""
    start = data.find(struct.pack("<I", 0xFEEF04BD))
    if start < 0:
        return None
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", data, start + 8)

    def text(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    return text(file_ms, file_ls), text(product_ms, product_ls)


def check_versions(zip_path, version):
    programs = members(zip_path)
    wanted = {
        "Tarvik.exe": {"FileVersion": "6.0.0.0", "ProductVersion": "6.0.0.0",
                       "ProductName": "Polyvance for NX", "OriginalFilename": "Tarvik.exe"},
        "TarvikCmd.exe": {"FileVersion": f"{version}.0", "ProductVersion": f"{version}.0",
                          "OriginalFilename": "TarvikCmd.exe"},
    }
    for name, texts in wanted.items():
        data = programs.get(name, b"")
        for key, value in texts.items():
            if version_text(data, key) != value:
                problem(f"{name}: {key} is {version_text(data, key)!r}, not {value!r}")
        numbers = fixed_version(data)
        if numbers != (texts["FileVersion"], texts["ProductVersion"]):
            problem(f"{name}: version numbers {numbers}, not {texts['FileVersion']}")


def main(argv):
    checks = {"layout": (3, lambda a: check_layout(a[0], a[1], int(a[2]))),
              "same": (2, lambda a: check_same(*a)),
              "signed": (2, lambda a: check_signed(*a)),
              "versions": (2, lambda a: check_versions(*a))}
    if len(argv) < 2 or argv[1] not in checks or len(argv) - 2 != checks[argv[1]][0]:
        sys.exit(__doc__)
    checks[argv[1]][1](argv[2:])
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main(sys.argv)
