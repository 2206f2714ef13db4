#!/usr/bin/env python3
"""Prints the last lines of what each failed test printed, from ctest's
JUnit reports.

scripts/test calls it at its very end, so that a reader who sees only the
tail of a long run (a CI page) still sees why a test failed, not only its
name.

usage: failed_output.py LINES REPORT.xml [REPORT.xml ...]
"""
import sys
import xml.etree.ElementTree as ElementTree


def failed_cases(report):
    try:
        root = ElementTree.parse(report).getroot()
    except (OSError, ElementTree.ParseError):
        return
    for case in root.iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            yield case.get("name", "?"), case.findtext("system-out") or ""


def main():
    lines = int(sys.argv[1])
    for report in sys.argv[2:]:
        for name, output in failed_cases(report):
            tail = output.rstrip("\n").splitlines()[-lines:]
            print(f"-- {name}: the last {len(tail)} lines it printed")
            for line in tail:
                print(f"   {line}")


if __name__ == "__main__":
    main()
