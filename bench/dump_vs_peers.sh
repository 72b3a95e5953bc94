#!/bin/sh
# Dumps a 100000-row patients table with `dbftool dump` and compares it with two peers that
# print the same rows: python3-dbfread reading the same .dbf, and the sqlite3 command line
# dumping a SQLite table of the same rows. Installs nothing; a missing peer is skipped.
#   bench/dump_vs_peers.sh [BUILD_DIR]     (default build/release)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build/release"}
dbftool="$build/tools/dbftool/dbftool"
rows=${DUMP_ROWS:-100000}
if [ ! -x "$dbftool" ]; then
    echo "dump_vs_peers: $dbftool not found (build the release preset first)" >&2
    exit 1
fi
work=$(mktemp -d)
if [ -z "${DUMP_KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; else echo "work folder: $work"; fi

"$dbftool" create "$work"

# Fills Pacientes.dbf (after its own header) and a SQLite table with the same rows.
python3 - "$work" "$rows" <<'EOF'
import os, random, sqlite3, struct, sys
work, rows = sys.argv[1], int(sys.argv[2])
path = os.path.join(work, "Pacientes.dbf")
with open(path, "rb") as f:
    head = f.read(32)
    header_len, record_len = struct.unpack("<HH", head[8:12])
    f.seek(32)
    desc = f.read(header_len - 33)
fields = []
for i in range(0, len(desc), 32):
    d = desc[i:i + 32]
    if d[0] == 0x0D:
        break
    fields.append((d[:11].split(b"\0")[0].decode(), chr(d[11]), d[16]))
random.seed(7)
names = ["MARIA", "JOSÉ", "JOÃO", "ANA", "ANTÔNIO", "FRANCISCA", "CARLOS", "PAULO"]
records, sql_rows = [], []
for r in range(rows):
    rec, vals = bytearray(b" "), []
    for name, kind, width in fields:
        if kind == "N":
            v = str(r + 1)
        elif kind == "D":
            v = "%04d%02d%02d" % (1930 + r % 80, 1 + r % 12, 1 + r % 28)
        elif name.upper().startswith("NOME"):
            v = "%s %06d" % (random.choice(names), r)
        else:
            v = "%s%d" % (name[:4].upper(), r % 997)
        raw = v.encode("cp1252")[:width]
        rec += raw.rjust(width) if kind == "N" else raw.ljust(width)
        vals.append(v if kind != "D" else "%s/%s/%s" % (v[6:], v[4:6], v[:4]))
    records.append(bytes(rec))
    sql_rows.append(vals)
with open(path, "r+b") as f:
    f.seek(4)
    f.write(struct.pack("<I", rows))
    f.seek(header_len)
    f.write(b"".join(records))
    f.write(b"\x1a")
db = sqlite3.connect(os.path.join(work, "pacientes.sqlite"))
db.execute("create table pacientes (%s)" % ", ".join('"%s"' % f[0] for f in fields))
db.executemany("insert into pacientes values (%s)" % ", ".join("?" * len(fields)), sql_rows)
db.commit()
EOF

# Seconds of the best of three runs of a command (output to /dev/null).
best() {
    python3 - "$@" <<'EOF'
import subprocess, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.4f" % best)
EOF
}

ours=$(best "$dbftool" dump "$work/Pacientes.dbf")
echo "dbftool dump of $rows rows: $ours s"

# The system's python3 has Debian's python3-dbfread even where another python3 comes first.
peerpy=
for py in python3 /usr/bin/python3; do
    if command -v "$py" >/dev/null 2>&1 && "$py" -c 'import dbfread' 2>/dev/null; then
        peerpy=$py
        break
    fi
done
if [ -n "$peerpy" ]; then
    cat >"$work/dbfread_dump.py" <<'EOF'
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding="cp1252", char_decode_errors="replace")
out = sys.stdout
out.write("\t".join(t.field_names) + "\n")
for rec in t:
    out.write("\t".join("" if v is None else str(v) for v in rec.values()) + "\n")
EOF
    peer=$(best "$peerpy" "$work/dbfread_dump.py" "$work/Pacientes.dbf")
    echo "python3-dbfread: $peer s; dbfread / dbftool = $(python3 -c "print('%.1f' % ($peer / $ours))") (target at least 10)"
else
    echo "python3-dbfread: not installed, skipped"
fi

if command -v sqlite3 >/dev/null 2>&1; then
    peer=$(best sqlite3 -separator '	' -header "$work/pacientes.sqlite" 'select * from pacientes')
    echo "sqlite3: $peer s; dbftool / sqlite3 = $(python3 -c "print('%.2f' % ($ours / $peer))") (target at most 1.5)"
else
    echo "sqlite3: not installed, skipped"
fi
