# Writes a dBASE III table with its memo file using python3-dbf (an independent writer):
# Windows-1252 letters, a null date, a memo, and one deleted row.
import datetime
import sys

try:
    import dbf
except ImportError as e:
    print("python3-dbf is missing: %s" % e, file=sys.stderr)
    sys.exit(3)

path = sys.argv[1]
t = dbf.Table(path, "NOME C(40); IDPACIENTE N(11,0); DATANASCIM D; CONCLUSOES M",
              dbf_type="db3", codepage="cp1252")
t.open(dbf.READ_WRITE)
t.append(("JOSÉ D'ÁVILA", 1, datetime.date(1950, 3, 5), "Ritmo sinusal.\r\nConclusão: normal"))
t.append(("APAGADO", 2, None, "removido"))
t.append(("MARIA ÇÃO", 3, None, None))
dbf.delete(t[1])
t.close()
