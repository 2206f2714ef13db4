#!/bin/sh
# cp932_escape.sh IN OUT: writes IN with every non-ASCII character replaced by
# octal escapes of its CP932 bytes. clang reads sources as UTF-8 only and
# cannot make CP932 literals itself; a raw CP932 byte pair such as 構
# (0x8D 0x5C) would put a backslash into the literal, so both bytes of a
# double-byte character become escapes. Three-digit octal escapes cannot run
# into a following digit. Characters without a CP932 form (only in comments:
# the product's compiler refuses them in literals) are dropped.
set -eu
iconv -c -f UTF-8 -t CP932 "$1" |
  perl -pe 's/([\x81-\x9f\xe0-\xfc][\x40-\x7e\x80-\xfc]|[\x80-\xff])/join("", map { sprintf("\\%03o", ord) } split(\/\/, $1))/ge' >"$2.tmp"
mv "$2.tmp" "$2"
