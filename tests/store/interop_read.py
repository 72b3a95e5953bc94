# Reads dBASE tables with python3-dbfread and prints them as JSON: columns (name, type, width,
# decimals), live rows (dates as YYYY-MM-DD, nulls as null) and the number of deleted rows.
import datetime
import json
import sys

try:
    import dbfread
except ImportError as e:
    print("python3-dbfread is missing: %s" % e, file=sys.stderr)
    sys.exit(3)


def value(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()
    return v


out = {}
for path in sys.argv[1:]:
    table = dbfread.DBF(path, char_decode_errors="strict")
    out[path] = {
        "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        "records": [{k: value(v) for k, v in r.items()} for r in table.records],
        "deleted": len(list(table.deleted)),
    }
print(json.dumps(out, ensure_ascii=False))
