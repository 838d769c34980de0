#!/usr/bin/env python3
"""The sphere conversions of the transforms and the stitcher's final renders beside ffmpeg's v360
filter doing the same job, in one run: one thread each, then every core each (v360 with its
default threads). A measurement, not a test.

Our side: kvo_sphere_benchmark.exe under Wine (the transforms through the build manager, median
of the runs). v360's side: one frame of the same sizes, planar RGB in and out, linear
interpolation, on one thread pinned to processor 0 as ours is (or on every core); the filter's time is the median wall time of the run less the median of the same
run through the null filter (reading and writing the frame), so it holds what one conversion costs
v360: building its maps and remapping. Ratios above 1 mean ours is faster.

Usage: v360_side_by_side.py <build dir> [--repeat N] [--jobs name,name,...]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Our job -> (input size, v360 options, what v360 does for it).
JOBS = {
    "equi-vsph": ("4096x2048", "input=e:output=dfisheye:w=4096:h=2048", "e -> dfisheye"),
    "equi-fhmi": ("4096x2048", "input=e:output=fisheye:w=2048:h=2048:h_fov=180:v_fov=180", "e -> fisheye"),
    "vsph-equi": ("4096x2048", "input=dfisheye:output=e:w=4096:h=2048", "dfisheye -> e"),
    "vsph-cfcs": ("4096x2048", "input=dfisheye:output=c6x1:w=7824:h=1304", "dfisheye -> c6x1"),
    "cfcs-vsph": ("7824x1304", "input=c6x1:output=dfisheye:w=4096:h=2048", "c6x1 -> dfisheye"),
    "fshd": ("4096x2048", "input=dfisheye:output=flat:w=1920:h=1080:h_fov=90:v_fov=58.7:yaw=34:pitch=17",
             "dfisheye -> flat"),
    "fshw": ("1920x1080", "input=flat:ih_fov=90:iv_fov=58.7:output=dfisheye:w=4096:h=2048", "flat -> dfisheye"),
    "fltw": ("4096x2048", "input=flat:ih_fov=90:iv_fov=60:output=flat:h_fov=90:v_fov=60:w=4096:h=2048",
             "flat -> flat"),
    "shmi": ("3000x3000", "input=fisheye:ih_fov=185:iv_fov=185:output=dfisheye:w=5648:h=2824",
             "fisheye -> dfisheye"),
    "stch2-vsph": ("4320x2160", "input=dfisheye:ih_fov=188:iv_fov=188:output=dfisheye:w=4096:h=2048",
                   "dfisheye -> dfisheye"),
    "stch3-vsph": ("4320x2160", "input=dfisheye:ih_fov=188:iv_fov=188:output=dfisheye:w=4096:h=2048",
                   "dfisheye -> dfisheye"),
    "stch3-equi": ("4320x2160", "input=dfisheye:ih_fov=188:iv_fov=188:output=e:w=4096:h=2048",
                   "dfisheye -> e"),
}


def ours(build, threads, repeat, jobs):
    exe = os.path.join(build, "benchmarks", "kvo_sphere_benchmark.exe")
    runner = os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "wine-run.sh")
    args = ["bash", runner, exe, "--repeat", str(repeat)] + (["--threads", "1"] if threads == 1 else [])
    runs = [args + ["--only", job] for job in jobs] if jobs else [args]
    out = "".join(subprocess.run(run, check=True, capture_output=True, text=True).stdout for run in runs)
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] in JOBS:
            result[parts[0]] = (float(parts[2]), parts[3])
    return result


def wall(cmd):
    t0 = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def v360(tmp, size, options, threads, repeat):
    src = os.path.join(tmp, size + ".raw")
    if not os.path.exists(src):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=1" % size,
                        "-frames:v", "1", "-pix_fmt", "gbrp", "-f", "rawvideo", "-y", src], check=True)
    limit = ["-threads", "1", "-filter_threads", "1"] if threads == 1 else []
    # One thread on the processor ours runs on with "--threads 1" (its affinity mask is processor
    # 0): a busy processor 0 then slows both sides alike.
    pin = ["taskset", "-c", "0"] if threads == 1 and shutil.which("taskset") else []
    base = pin + ["ffmpeg", "-v", "error", "-nostdin"] + limit + ["-f", "rawvideo", "-pix_fmt", "gbrp", "-s",
                                                                size, "-i", src]
    tail = ["-pix_fmt", "gbrp", "-f", "rawvideo", "-y", os.devnull]
    runs = [wall(base + ["-vf", "v360=" + options + ":interp=linear"] + tail) for _ in range(repeat)]
    nulls = [wall(base + ["-vf", "null"] + tail) for _ in range(repeat)]
    return max(1e-3, statistics.median(runs) - statistics.median(nulls)) * 1000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/x86_64"
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 5
    jobs = sys.argv[sys.argv.index("--jobs") + 1].split(",") if "--jobs" in sys.argv else None
    print("cores: %d; load average now %.1f" % (os.cpu_count(), os.getloadavg()[0]))
    with tempfile.TemporaryDirectory() as tmp:
        for threads, label in ((1, "one thread"), (0, "every core")):
            mine = ours(build, threads, repeat, jobs)
            print("\n%s: %-11s %10s %10s %7s  %s" % (label, "job", "ours ms", "v360 ms", "ratio", "v360 job"))
            for job, (size, options, what) in JOBS.items():
                if jobs and job not in jobs:
                    continue
                if job not in mine:
                    print("%-23s missing from our benchmark" % job)
                    continue
                theirs = v360(tmp, size, options, threads, repeat)
                ms = mine[job][0]
                print("%-11s %-11s %10.1f %10.1f %6.1fx  %s" % ("", job, ms, theirs, theirs / ms, what))
    return 0


if __name__ == "__main__":
    sys.exit(main())
