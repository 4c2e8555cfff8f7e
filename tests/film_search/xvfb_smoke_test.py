#!/usr/bin/env python3
"""Smoke test: the program on a real X server (Xvfb), driven by xdotool.

Starts Xvfb, the sample site and the program, types a keyword, clicks
"搜索", double-clicks the first result row, and saves a screenshot of each
window into the screenshot folder. The program must open its links window
(which needs the rows from the search and the film page from the site) and
end with code 0 when its close button is clicked.

  xvfb_smoke_test.py PROGRAM SAMPLE_SITE STATE_DIR SCREENSHOT_DIR

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import are missing.
"""

import os
import shutil
import subprocess
import sys
import time

SKIP = 77


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise RuntimeError("timed out waiting for " + what)


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.split()


def visible_windows(env, pid):
    return xdotool(env, "search", "--onlyvisible", "--pid", str(pid))


def geometry(env, window):
    out = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
            values["Width"], values["Height"])


def click(env, x, y, repeat=1):
    xdotool(env, "mousemove", "--sync", str(x), str(y))
    xdotool(env, "click", "--repeat", str(repeat), "--delay", "80", "1")


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, site_script, state_dir, shots = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "import", "xwininfo"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing")
            return SKIP
    os.makedirs(shots, exist_ok=True)
    children = []
    read_end = None
    try:
        # Xvfb picks a free display and writes its number to the pipe.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(xvfb)
        os.close(write_end)
        # Read up to the newline, and keep the pipe open: Xvfb ends itself
        # when it cannot write the whole line.
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 32)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        display = display.decode().strip()
        env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb",
                   QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu")
        env.pop("WAYLAND_DISPLAY", None)

        site = subprocess.Popen([sys.executable, site_script, "--state", state_dir, "--exit-with-stdin"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        children.append(site)
        line = site.stdout.readline()
        hosts = dict(part.split("=", 1) for part in line.split()[1:])

        app = subprocess.Popen([program, hosts["search"], hosts["main"], hosts["ca"]], env=env)
        children.append(app)
        search_window = wait_for(
            lambda: xdotool(env, "search", "--onlyvisible", "--pid", str(app.pid), "--name", "片舟搜索解析"),
            60, "SearchWindow")[0]
        time.sleep(1.0)  # the start page and the first paint
        left, top, _, _ = geometry(env, search_window)

        # Focus the box (the placeholder goes), type, click "搜索".
        click(env, left + 32 + 200, top + 53 + 14)
        xdotool(env, "type", "--delay", "60", "all")
        click(env, left + 502 + 32, top + 55 + 12)
        time.sleep(3.0)
        subprocess.run(["import", "-window", search_window, os.path.join(shots, "smoke_search_window.png")],
                       env=env, check=True)

        # Double-click the first row: the links window opens over it.
        click(env, left + 25 + 90, top + 97 + 40, repeat=2)
        links = wait_for(lambda: [w for w in visible_windows(env, app.pid) if w != search_window],
                         60, "LinksWindow")[0]
        time.sleep(1.5)
        subprocess.run(["import", "-window", links, os.path.join(shots, "smoke_links_window.png")],
                       env=env, check=True)
        subprocess.run(["import", "-window", "root", os.path.join(shots, "smoke_screen.png")],
                       env=env, check=True)

        # The links window's close button closes it alone; then SearchWindow's
        # close button ends the program with code 0.
        links_left, links_top, _, _ = geometry(env, links)
        click(env, links_left + 613 + 14, links_top + 9 + 14)
        wait_for(lambda: links not in visible_windows(env, app.pid), 30, "LinksWindow to close")
        if app.poll() is not None:
            raise RuntimeError("closing the links window ended the program")
        click(env, left + 625 + 14, top + 9 + 14)
        code = app.wait(timeout=30)
        if code != 0:
            raise RuntimeError(f"the program ended with code {code}")
        print("smoke test passed; screenshots in", shots)
        return 0
    finally:
        if read_end is not None:
            os.close(read_end)
        for child in reversed(children):
            if child.poll() is None:
                if child is children[1] and child.stdin:
                    child.stdin.close()
                child.terminate()
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    child.kill()


if __name__ == "__main__":
    sys.exit(main())
