"""The skipped tests of a ctest run, from its JUnit report (--output-junit).

    ctest_skips.py <report.xml> [<allowed case pattern>...]

Prints a line for each GoogleTest case that skipped, with the reason it
gave, and exits 1 when any skipped test is not allowed: one of whose skipped
cases matches none of the patterns (fnmatch, "Suite.*"), or one that shows
no skipped case at all. The patterns name what the caller knows it could
not set up on this machine.
"""

import fnmatch
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
RUN = re.compile(r"^\[ RUN      \] (\S+)$")


def skipped_cases(output):
    """(case, reason) for each case that GoogleTest reports as skipped."""
    cases, said = [], []
    for line in output.splitlines():
        if RUN.match(line):
            said = []
        elif match := SKIPPED.match(line):
            # GoogleTest prints "<file>:<line>: Skipped", then the message.
            reason = [text for text in said if not text.endswith(": Skipped")]
            cases.append((match.group(1), " ".join(reason) or "no reason given"))
            said = []
        else:
            said.append(line.strip())
    return cases


def main():
    report, allowed = sys.argv[1], sys.argv[2:]
    failed = False
    for test in ElementTree.parse(report).getroot().iter("testcase"):
        if test.find("skipped") is None:
            continue
        name = test.get("name")
        cases = skipped_cases(test.findtext("system-out") or "")
        if not cases:
            print(f"ctest: the test {name} did not run ({test.find('skipped').get('message')})")
            failed = True
        for case, reason in cases:
            if any(fnmatch.fnmatchcase(case, pattern) for pattern in allowed):
                print(f"ctest: {name}: {case} skipped, as it must on this machine: {reason}")
            else:
                print(f"ctest: {name}: {case} skipped: {reason}")
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
