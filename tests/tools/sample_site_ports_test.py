#!/usr/bin/env python3
"""The sample site on a port that is taken: one line on stderr naming the
port, its host and the setting that changes it, a non-zero exit, and the
program it was to run never started.

  sample_site_ports_test.py SAMPLE_SITE STATE_DIR
"""

import os
import socket
import subprocess
import sys
import tempfile


def main():
    site, state = sys.argv[1], sys.argv[2]
    failures = []
    with socket.socket() as taken, tempfile.TemporaryDirectory() as scratch:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        marker = os.path.join(scratch, "started")
        for role, option, variable in (("search", "--search-port", "SAMPLE_SEARCH_PORT"),
                                       ("main", "--main-port", "SAMPLE_MAIN_PORT")):
            done = subprocess.run(
                [sys.executable, site, "--state", state, option, str(port),
                 "--run", "touch", marker],
                capture_output=True, text=True, timeout=120)
            lines = done.stderr.strip().splitlines()
            expected = [f"port {port}", f"{role} host", "taken", variable]
            if done.returncode == 0:
                failures.append(f"{role}: exit 0")
            if len(lines) != 1 or not all(word in lines[0] for word in expected):
                failures.append(f"{role}: stderr {done.stderr!r}")
            if os.path.exists(marker):
                failures.append(f"{role}: the program was started")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
