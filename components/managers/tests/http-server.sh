#!/bin/sh
# Serves the updater tests' component server on loopback: referral lists, kit lists and real
# cabinets made here with gcab, one scenario per folder.
#   http-server.sh start <root> <fixtures>   writes <root>/port once the server listens
#   http-server.sh stop <root>
set -eu
. "$(cd "$(dirname "$0")/../../../testing" && pwd)/loopback-http.sh"
cmd=$1
root=$2
stop() {
  for f in pid pid2; do
    stop_server "$root/$f"
  done
}
if [ "$cmd" = stop ]; then stop; exit 0; fi
fixtures=$3
[ -d "$root" ] && stop
rm -rf "$root"
mkdir -p "$root"
cd "$root"
serve_here server.log pid

# Cabinets: the download test library, a text file of the helper component, and bad ones.
mkdir -p work
cp "$fixtures/xform_dl.dll" work/xform_dl.dll
echo "helper data" >work/helper.txt
(cd work && gcab -c -n ../tdwn.cab xform_dl.dll && gcab -c -n ../helper.cab helper.txt)
cp "$fixtures/launch_probe.exe" work/launch_probe.exe
(cd work && gcab -c -n ../probe.cab launch_probe.exe)
cp "$fixtures/xform_dl.dll" work/abcevil.dll
(cd work && gcab -c -n ../escape.cab abcevil.dll)
python3 - <<'PY'
data = open("escape.cab", "rb").read()
open("escape.cab", "wb").write(data.replace(b"abcevil.dll", b"..\\evil.dll"))
data = bytearray(open("tdwn.cab", "rb").read())
data[0:4] = b"XXXX"
open("damaged.cab", "wb").write(bytes(data))
open("data5000.bin", "wb").write(bytes((i * 13) & 255 for i in range(5000)))
PY
size() { wc -c <"$1" | tr -d ' '; }

referral() {  # folder
  mkdir -p "$1"
  cat >"$1/sdkReferral.xml" <<XML
<?xml version="1.0"?>
<SDK><NAME>FileKit</NAME><URL>$base/$1/filekit.xml</URL></SDK>
<SDK><NAME>XformKit</NAME><URL>$base/$1/xformkit.xml</URL></SDK>
XML
}
kitlist() {  # folder cabinet size [extra file children]
  cat >"$1/xformkit.xml" <<XML
<?xml version="1.0"?>
<COMPONENT>
  <CLSID>7E570000-0000-4000-8000-000000000004</CLSID>
  <NAME>Download test</NAME>
  <VERSION>1.5</VERSION>
  <FOURCC>tdwn</FOURCC>
  <BUFFERID>12*</BUFFERID>
  <DEPENDENCY>{7E570000-0000-4000-8000-0000000000A0}</DEPENDENCY>
  <FILE><URL>$2</URL><NAME>xform_dl.dll</NAME><VERSION>1.5</VERSION><SIZE>$3</SIZE>${4:-}</FILE>
</COMPONENT>
<COMPONENT>
  <CLSID>7E570000-0000-4000-8000-0000000000A0</CLSID>
  <NAME>Helper</NAME>
  <VERSION>1.0</VERSION>
  <DEPENDENCY>7E570000-0000-4000-8000-000000000004</DEPENDENCY>
  <FILE><URL>$base/helper.cab</URL><NAME>helper.txt</NAME><VERSION>1</VERSION><SIZE>$(size helper.cab)</SIZE></FILE>
</COMPONENT>
XML
}

referral good;      kitlist good "$base/tdwn.cab" "$(size tdwn.cab)"
referral short;     kitlist short "$base/tdwn.cab" "$(( $(size tdwn.cab) + 100 ))"
referral long;      kitlist long "$base/tdwn.cab" "$(( $(size tdwn.cab) - 100 ))"
referral damaged;   kitlist damaged "$base/damaged.cab" "$(size damaged.cab)"
referral escape;    kitlist escape "$base/escape.cab" "$(size escape.cab)"
referral nofile;    kitlist nofile "$base/nothere.cab" 1000
referral localfile; kitlist localfile 'C:\windows\win.ini' 1000
referral badkit;    kitlist badkit "$base/tdwn.cab" "$(size tdwn.cab)" "<BOGUS>1</BOGUS>"
referral missing    # its kit list is never written: 404
# An installer run after the install, and a name the cabinets did not install, which must not run
# even though a program of that name lies in the manager's folder.
referral launch
kitlist launch "$base/tdwn.cab" "$(size tdwn.cab)" "</FILE>
  <FILE><URL>$base/helper.cab</URL><NAME>stale_probe.exe</NAME><VERSION>1</VERSION><SIZE>$(size helper.cab)</SIZE><LAUNCH>1</LAUNCH></FILE>
  <FILE><URL>$base/probe.cab</URL><NAME>launch_probe.exe</NAME><VERSION>1</VERSION><SIZE>$(size probe.cab)</SIZE><LAUNCH>1</LAUNCH>"
mkdir -p malformed truncated none
printf 'this is no list' >malformed/sdkReferral.xml
head -c 120 good/sdkReferral.xml >truncated/sdkReferral.xml
# The helper cabinet of the bad scenarios would install on its own: keep those lists to the
# broken file alone.
for d in short long damaged escape nofile localfile launch; do
  python3 - "$d/xformkit.xml" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
s = s.replace("  <DEPENDENCY>{7E570000-0000-4000-8000-0000000000A0}</DEPENDENCY>\n", "")
open(p, "w").write(s)
PY
done
# A second server for the stream tests: a body without Content-Length that arrives in two parts
# with a pause between them, and one that ends before its Content-Length.
python3 -u - >server2.log 2>&1 <<'PY' &
import http.server, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = bytes((i * 13) & 255 for i in range(5000))
        self.send_response(200)
        if self.path == "/cut":
            self.send_header("Content-Length", "5000")
        self.end_headers()
        self.wfile.write(body[:3000])
        self.wfile.flush()
        if self.path == "/cut":
            return
        time.sleep(0.3)
        self.wfile.write(body[3000:])
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("port %d" % server.server_address[1])
server.serve_forever()
PY
record_server $! pid2
port2=
for _ in $(seq 100); do
  port2=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' server2.log | head -n1)
  [ -n "$port2" ] && break
  sleep 0.05
done
[ -n "$port2" ] || { echo "second server did not start"; cat server2.log; exit 1; }
echo "$port2" >port2
echo "$port" >port
