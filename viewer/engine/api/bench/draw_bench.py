#!/usr/bin/env python3
"""Runs the engine's drawing benchmark under Wine, then times ffmpeg's v360 filter drawing a
1024 x 768 flat view of the same panorama (its two discs side by side) in the same run.
    draw_bench.py <build tree>"""
import os
import subprocess
import sys
import tempfile
import time


def main():
    tree = os.path.abspath(sys.argv[1])
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
    program = os.path.join(tree, "bench", "viewer_draw_benchmark", "viewer_draw_benchmark.exe")
    work = tempfile.mkdtemp(prefix="kvo_draw_bench")
    # The program ends by itself within two minutes (its own watchdog); the limit here is for a
    # Wine that never starts it.
    run = subprocess.run(["bash", os.path.join(source, "scripts", "wine-run.sh"), program,
                          "Z:" + work.replace("/", "\\")], timeout=300)
    if run.returncode != 0:
        print("viewer_draw_benchmark ended with %d" % run.returncode)
    picture = os.path.join(work, "dfisheye.bmp")
    if not os.path.exists(picture):
        sys.exit("no picture for ffmpeg")
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", picture, "-vf",
                        "v360=input=dfisheye:output=flat:ih_fov=180:iv_fov=180:h_fov=90:v_fov=73.7:w=1024:h=768",
                        "-frames:v", "1", os.path.join(work, "flat.png")], check=True, timeout=120)
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    print("ffmpeg v360 dfisheye to flat 1024 x 768: median %.1f ms a run (one frame, whole process)" % times[2])


if __name__ == "__main__":
    main()
