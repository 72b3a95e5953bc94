#!/bin/sh
# Dumps a 100000-row patients table with `dbftool dump` and compares it with two peers that
# print the same rows: python3-dbfread reading the same .dbf, and the sqlite3 command line
# dumping a SQLite table of the same rows (each value as the dBASE table holds it: cut to the
# column's width, trailing blanks dropped). Each peer's output is compared with ours byte for
# byte apart from the header line (the column titles differ). Installs nothing; a missing peer
# is skipped. Targets: dbfread / dbftool at least 10, dbftool / sqlite3 at most 1.5, the same
# rows printed.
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
        # What the table holds: the bytes that fit, read back without trailing blanks.
        held = raw.decode("cp1252").rstrip(" ")
        vals.append(held if kind != "D" else "%s/%s/%s" % (v[6:], v[4:6], v[:4]))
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
echo "dbftool dump of $rows rows: $ours s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
"$dbftool" dump "$work/Pacientes.dbf" | tail -n +2 >"$work/ours.txt"
all_same=yes

# Whether a peer's output (the file $1) holds our rows byte for byte, the header line apart.
same_rows() {
    tail -n +2 "$1" >"$1.rows"
    if cmp -s "$work/ours.txt" "$1.rows"; then
        echo "  the same rows: $(wc -c <"$1.rows") bytes, byte for byte: met"
    else
        all_same=no
        echo "  the same rows: NOT met ($(wc -c <"$work/ours.txt") bytes against $(wc -c <"$1.rows"); $(cmp "$work/ours.txt" "$1.rows" 2>&1 | head -n 1))"
    fi
}
met() { python3 -c "print('met' if $1 else 'NOT met')"; }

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
import datetime
date = datetime.date
def text(v):
    if v is None:
        return ""
    if type(v) is date:  # as dbftool prints dates: dd/mm/yyyy
        return "%02d/%02d/%04d" % (v.day, v.month, v.year)
    return str(v)
for rec in t:
    out.write("\t".join([text(v) for v in rec.values()]) + "\n")
EOF
    peer=$(best "$peerpy" "$work/dbfread_dump.py" "$work/Pacientes.dbf")
    ratio=$(python3 -c "print('%.1f' % ($peer / $ours))")
    echo "python3-dbfread: $peer s; dbfread / dbftool = $ratio (target at least 10: $(met "$ratio >= 10"))"
    "$peerpy" "$work/dbfread_dump.py" "$work/Pacientes.dbf" >"$work/dbfread.txt"
    same_rows "$work/dbfread.txt"
else
    echo "python3-dbfread: not installed, skipped"
fi

if command -v sqlite3 >/dev/null 2>&1; then
    peer=$(best sqlite3 -separator '	' -header "$work/pacientes.sqlite" 'select * from pacientes')
    ratio=$(python3 -c "print('%.2f' % ($ours / $peer))")
    echo "sqlite3: $peer s; dbftool / sqlite3 = $ratio (target at most 1.5: $(met "$ratio <= 1.5"))"
    sqlite3 -separator '	' -header "$work/pacientes.sqlite" 'select * from pacientes' >"$work/sqlite.txt"
    same_rows "$work/sqlite.txt"
else
    echo "sqlite3: not installed, skipped"
fi
echo "the peers print the same rows as dbftool: $([ "$all_same" = yes ] && echo met || echo NOT met); load average $(cut -d' ' -f1-3 /proc/loadavg)"
