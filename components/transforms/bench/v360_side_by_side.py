#!/usr/bin/env python3
"""The sphere conversions of the transforms and the stitcher's final renders beside ffmpeg's v360
filter doing the same job, in one run: on one processor, on two and on every core, both sides
pinned to the same processors (taskset for v360, the same processors as the affinity mask of ours).
A measurement, not a test.

Our side: kvo_sphere_benchmark.exe under Wine, a whole Execute through the build manager (it builds
its source positions on every call), median of the runs. v360's side: its time a frame once its map
is built, planar RGB in and out, linear interpolation: the median wall time of a run of F frames
less that of one frame, over F - 1, less the same difference through the null filter. The run reads
one frame, the loop filter repeats it and the output goes to the null muxer, which copies nothing:
reading and writing raw frames costs as much as v360 itself on many cores, and ffmpeg's stages
overlap, so a difference against a null run that reads and writes frames measures the slowest
stage, not the filter. Ratios above 1 mean ours is faster.

Usage: v360_side_by_side.py <build dir> [--repeat N] [--jobs name,name,...] [--frames F]
                            [--first-cpu K] [--threads 1,2,0]   (0: every core)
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


started = False


def ours(build, threads, first, repeat, jobs):
    global started
    exe = os.path.join(build, "benchmarks", "kvo_sphere_benchmark.exe")
    runner = os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "wine-run.sh")
    if not started:
        # The first program of a run starts the persistent Wine server and Wine's services, which
        # keep the affinity they were started with: started pinned, they would share the timed
        # processors with every later run.
        subprocess.run(["bash", runner, exe, "--only", "none"], check=True, capture_output=True)
        started = True
    args = pin(threads, first) + ["bash", runner, exe, "--repeat", str(repeat)]
    if threads:
        args += ["--threads", str(threads), "--first-cpu", str(first)]
    runs = [args + ["--only", job] for job in jobs] if jobs else [args]
    out = "".join(subprocess.run(run, check=True, capture_output=True, text=True).stdout for run in runs)
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] in JOBS:
            result[parts[0]] = (float(parts[2]), parts[3])
    return result


def pin(threads, first):
    if not threads or not shutil.which("taskset"):
        return []
    if first + threads > os.cpu_count():
        sys.exit("%d threads from processor %d: this machine has %d processors" % (threads, first, os.cpu_count()))
    return ["taskset", "-c", "%d-%d" % (first, first + threads - 1)]


def wall(cmd):
    t0 = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def v360(tmp, size, options, threads, first, repeat, frames):
    src = os.path.join(tmp, size + ".raw")
    if not os.path.exists(src):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=1" % size,
                        "-frames:v", "1", "-pix_fmt", "gbrp", "-f", "rawvideo", "-y", src], check=True)
    limit = ["-threads", str(threads), "-filter_threads", str(threads)] if threads else []

    def run(n, vf):
        graph = "loop=loop=%d:size=1:start=0,%s" % (n - 1, vf)
        return wall(pin(threads, first) + ["ffmpeg", "-v", "error", "-nostdin"] + limit +
                    ["-f", "rawvideo", "-pix_fmt", "gbrp", "-s", size, "-i", src,
                     "-vf", graph, "-pix_fmt", "gbrp", "-f", "null", "-"])

    filt = "v360=" + options + ":interp=linear"
    many = statistics.median(run(frames, filt) for _ in range(repeat))
    one = statistics.median(run(1, filt) for _ in range(repeat))
    null_many = statistics.median(run(frames, "null") for _ in range(repeat))
    null_one = statistics.median(run(1, "null") for _ in range(repeat))
    per_frame = ((many - one) - (null_many - null_one)) / (frames - 1)
    return max(1e-3, per_frame) * 1000


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__)
        return 0
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "build/x86_64"
    if not os.path.exists(os.path.join(build, "benchmarks", "kvo_sphere_benchmark.exe")):
        sys.exit("no benchmarks/kvo_sphere_benchmark.exe in %s: build the default target there first" % build)

    def option(name, default):
        return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default

    repeat = max(5, int(option("--repeat", "5")))
    frames = max(2, int(option("--frames", "11")))
    first = int(option("--first-cpu", "0"))
    jobs = option("--jobs", None)
    jobs = jobs.split(",") if jobs else None
    counts = [int(t) for t in option("--threads", "1,2,0").split(",")]
    print("cores: %d; load average now %.1f; v360 a frame after its map (%d frames), median of %d" %
          (os.cpu_count(), os.getloadavg()[0], frames, repeat))
    with tempfile.TemporaryDirectory() as tmp:
        for threads in counts:
            label = "every core" if not threads else "%d thread%s (cpu %s)" % (
                threads, "s" if threads > 1 else "", "%d-%d" % (first, first + threads - 1))
            mine = ours(build, threads, first, repeat, jobs)
            print("\n%s:\n%-11s %10s %10s %7s  %s" % (label, "job", "ours ms", "v360 ms", "ratio", "v360 job"))
            for job, (size, options, what) in JOBS.items():
                if jobs and job not in jobs:
                    continue
                if job not in mine:
                    print("%-11s missing from our benchmark" % job)
                    continue
                theirs = v360(tmp, size, options, threads, first, repeat, frames)
                ms = mine[job][0]
                print("%-11s %10.1f %10.1f %6.2fx  %s" % (job, ms, theirs, theirs / ms, what))
                sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
