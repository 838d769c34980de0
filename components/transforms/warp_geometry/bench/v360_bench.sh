#!/usr/bin/env bash
# The outside converter's figures for the warp benchmark: ffmpeg's v360 filter on a 4096 x 2048
# equirectangular frame, one thread, raw video in and out. The time of the filter alone is the
# user time of the run minus that of the same run through the null filter.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i "testsrc2=size=4096x2048:rate=1" -frames:v 1 -pix_fmt bgra -f rawvideo "$tmp/equi.raw"
ffmpeg -v error -f lavfi -i "testsrc2=size=7824x1304:rate=1" -frames:v 1 -pix_fmt bgra -f rawvideo "$tmp/cube.raw"
ffmpeg -v error -f lavfi -i "testsrc2=size=4096x2048:rate=1" -frames:v 1 -pix_fmt bgra -f rawvideo "$tmp/dfish.raw"

utime() {  # input size, input file, filter
  ffmpeg -hide_banner -benchmark -threads 1 -filter_threads 1 -f rawvideo -pix_fmt bgra -s "$1" -i "$2" \
    -vf "$3" -f rawvideo -y /dev/null 2>&1 | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'
}
run() {  # name, output pixels, input size, input file, v360 options
  best=
  for _ in 1 2 3; do
    t=$(utime "$3" "$4" "v360=$5")
    n=$(utime "$3" "$4" null)
    d=$(echo "$t - $n" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  printf '%-34s %9s px %8.1f ms %8.1f Mpixel/s\n' "$1" "$2" "$(echo "$best * 1000" | bc -l)" \
    "$(echo "$2 / 1000000 / $best" | bc -l)"
}
run "e -> dfisheye (like equi -> vsph)" 8388608 4096x2048 "$tmp/equi.raw" "input=e:output=dfisheye:w=4096:h=2048:interp=linear"
run "e -> fisheye (like equi -> fhmi)" 4194304 4096x2048 "$tmp/equi.raw" "input=e:output=fisheye:w=2048:h=2048:interp=linear:h_fov=180:v_fov=180"
run "dfisheye -> e (like vsph -> equi)" 8388608 4096x2048 "$tmp/dfish.raw" "input=dfisheye:output=e:w=4096:h=2048:interp=linear"
run "e -> c6x1 (equi -> cube faces)" 10202496 4096x2048 "$tmp/equi.raw" "input=e:output=c6x1:w=7824:h=1304:interp=linear"
run "dfisheye -> c6x1 (like vsph -> cfcs)" 10202496 4096x2048 "$tmp/dfish.raw" "input=dfisheye:output=c6x1:w=7824:h=1304:interp=linear"
run "c6x1 -> dfisheye (like cfcs -> vsph)" 8388608 7824x1304 "$tmp/cube.raw" "input=c6x1:output=dfisheye:w=4096:h=2048:interp=linear"
run "dfisheye -> flat 90 deg 1920x1080" 2073600 4096x2048 "$tmp/dfish.raw" "input=dfisheye:output=flat:w=1920:h=1080:h_fov=90:v_fov=58.7:interp=linear:yaw=34:pitch=17"
run "c6x1 -> e (cube faces -> equi)" 8388608 7824x1304 "$tmp/cube.raw" "input=c6x1:output=e:w=4096:h=2048:interp=linear"
run "e -> flat 90 deg 1920x1080" 2073600 4096x2048 "$tmp/equi.raw" "input=e:output=flat:w=1920:h=1080:h_fov=90:v_fov=58.7:interp=linear:yaw=34:pitch=17"
