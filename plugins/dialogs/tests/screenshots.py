#!/usr/bin/env python3
"""Screenshots of windows under an X display of their own, taken with ImageMagick's import and
compared with the pictures the program renders itself.

    screenshots.py <wine-run.sh> <program.exe> <work folder> <import> <compare> <name,...> [argument...]

The program is started with the work folder (as a Windows path) and the further arguments. It
(ScreenshotHandshake.h) shows each window in the order of the names, writes
<name>.expected.bmp and <name>.rect (the screen rectangle: x y width height) and then
<name>.ready; this script takes the screenshot of that rectangle, answers with <name>.done, and
after the program has ended compares: every pixel may differ from the expected one by at most
3 % of the full scale per channel (ImageMagick's fuzz), and at most 0.5 % of the pixels may
differ by more."""
import os
import shutil
import subprocess
import sys
import time

FUZZ = "3%"
MOST_DIFFERING = 0.005


def start_display():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        xvfb.kill()
        sys.exit("screenshots: Xvfb gave no display")
    return xvfb, ":" + number.decode().strip()


def main():
    wine_run, program, work, import_tool, compare_tool, names = sys.argv[1:7]
    names = names.split(",")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    windows_work = "Z:" + os.path.abspath(work).replace("/", "\\")
    failures = []
    try:
        run = subprocess.Popen(["bash", wine_run, program, windows_work] + sys.argv[7:], env=env)
        for name in names:
            ready = os.path.join(work, name + ".ready")
            deadline = time.time() + 90
            while not os.path.exists(ready) and run.poll() is None and time.time() < deadline:
                time.sleep(0.05)
            if not os.path.exists(ready):
                failures.append(name + ": the program did not show it")
                break
            with open(os.path.join(work, name + ".rect")) as f:
                x, y, w, h = (int(v) for v in f.read().split())
            shot = os.path.join(work, name + ".png")
            subprocess.run([import_tool, "-display", display, "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                            "+repage", shot], check=True, env=env)
            open(os.path.join(work, name + ".done"), "w").close()
        rc = run.wait(timeout=120)
        if rc != 0:
            failures.append("the program ended with %d" % rc)
    finally:
        xvfb.kill()
        xvfb.wait()
    for name in names:
        shot = os.path.join(work, name + ".png")
        expected = os.path.join(work, name + ".expected.bmp")
        if not os.path.exists(shot):
            continue
        result = subprocess.run([compare_tool, "-metric", "AE", "-fuzz", FUZZ, shot, expected,
                                 os.path.join(work, name + ".diff.png")], capture_output=True, text=True)
        text = (result.stderr or result.stdout).strip()
        try:
            differing = float(text.split()[0])
        except (ValueError, IndexError):
            failures.append("%s: compare said %r" % (name, text))
            continue
        with open(os.path.join(work, name + ".rect")) as f:
            _, _, w, h = (int(v) for v in f.read().split())
        share = differing / float(w * h)
        print("%s: %d x %d, %d pixels beyond %s (%.3f %%)" % (name, w, h, differing, FUZZ, share * 100))
        if share > MOST_DIFFERING:
            failures.append("%s: %.3f %% of the pixels differ (see %s.diff.png)" % (name, share * 100, name))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
