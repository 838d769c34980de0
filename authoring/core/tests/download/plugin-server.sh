#!/bin/sh
# Serves the plug-in download tests' component server on loopback: a referral list naming the
# plug-in kit ("Panoforge"), its kit list and a cabinet of the test plug-in made here with gcab,
# a good and a damaged one.
#   plugin-server.sh start <root> <fixtures>   writes <root>/port once the server listens
#   plugin-server.sh stop <root>
set -eu
. "$(cd "$(dirname "$0")/../../../../testing" && pwd)/loopback-http.sh"
cmd=$1
root=$2
stop() {
  stop_server "$root/pid"
}
if [ "$cmd" = stop ]; then stop; exit 0; fi
fixtures=$3
[ -d "$root" ] && stop
rm -rf "$root"
mkdir -p "$root/work"
cd "$root"
serve_here server.log pid

cp "$fixtures/core_test_fetched.dll" work/core_test_fetched.dll
(cd work && gcab -c -n ../fetched.cab core_test_fetched.dll)
python3 - <<'PY'
data = bytearray(open("fetched.cab", "rb").read())
data[0:4] = b"XXXX"
open("damaged.cab", "wb").write(bytes(data))
PY
size() { wc -c <"$1" | tr -d ' '; }
scenario() {  # folder cabinet
  mkdir -p "$1"
  cat >"$1/sdkReferral.xml" <<XML
<?xml version="1.0"?>
<SDK><NAME>XformKit</NAME><URL>$base/$1/other.xml</URL></SDK>
<SDK><NAME>Panoforge</NAME><URL>$base/$1/plugins.xml</URL></SDK>
XML
  cat >"$1/plugins.xml" <<XML
<?xml version="1.0"?>
<COMPONENT>
  <CLSID>7E571009-0000-4000-8000-000000000014</CLSID>
  <NAME>Fetched tool</NAME>
  <VERSION>1.5</VERSION>
  <FILE><URL>$base/$2</URL><NAME>core_test_fetched.dll</NAME><VERSION>1.5</VERSION><SIZE>$(size "$2")</SIZE></FILE>
</COMPONENT>
XML
}
scenario good fetched.cab
scenario damaged damaged.cab
echo "$port" >port
