#!/bin/sh
# ImageMagick decodes the pictures that the test program read out of the staged resource data
# file: the splash bitmap and both images of the program icon.
set -u
dir="$1"
identify=/usr/bin/identify
failed=0
check() {  # file, expected "format size" lines
    got=$("$identify" -format '%m %wx%h\n' "$dir/$1" 2>&1)
    if [ "$got" = "$2" ]; then
        echo "ok   $1: $(echo "$got" | tr '\n' ' ')"
    else
        echo "FAIL $1: '$got', expected '$2'"
        failed=1
    fi
}
check splash.bmp "BMP3 480x300"
check main.ico "ICO 32x32
ICO 16x16"
exit $failed
