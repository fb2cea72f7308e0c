#!/usr/bin/python3
"""Writes FoxPro 2 and Visual FoxPro tables with python3-dbf, an independent
writer, into the folder given: fox.dbf (+ fox.fpt) and vfp.dbf (+ vfp.fpt),
with memos, nulls and every field type python3-dbf writes for each kind.
Records hold ordinary values, negatives, blanks and (Visual FoxPro) nulls."""
import datetime
import decimal
import os
import sys

import dbf

folder = sys.argv[1]

fox = dbf.Table(os.path.join(folder, "fox.dbf"),
                "NAME C(12); AMOUNT N(9,2); RATE F(10,3); OK L; BORN D; NOTES M; PIC G",
                dbf_type="fp", codepage="cp437")
fox.open(dbf.READ_WRITE)
fox.append(("Anna Puig", 1234.5, 3.25, True, datetime.date(1999, 12, 31), "first fox memo\r\nsecond line", b"\x01\x02\x03"))
fox.append(("Bernat", -17.25, -0.125, False, datetime.date(2024, 2, 29), "", b""))
fox.append()
fox.append(("Carme", 0, 123456, True, datetime.date(1901, 1, 1), "x" * 700, b""))
fox.close()

vfp = dbf.Table(os.path.join(folder, "vfp.dbf"),
                "NAME C(12) null; QTY I; PRICE Y; RATIO B; AMOUNT N(8,2) null; BORN D null; SEEN T; OK L null;"
                " NOTES M null; PIC G",
                dbf_type="vfp", codepage="cp1252")
vfp.open(dbf.READ_WRITE)
vfp.append(("Anna", 7, decimal.Decimal("3.1416"), 2.75, 12.5, datetime.date(2001, 2, 3),
            datetime.datetime(2020, 5, 6, 7, 8, 9), True, "vfp memo text", b"\x89PNG"))
vfp.append(("Bernat", -2147483647, decimal.Decimal("-922337203685477.5807"), -0.125, -3.5,
            datetime.date(1970, 1, 1), datetime.datetime(1999, 12, 31, 23, 59, 59), False, "", b""))
vfp.append(dict(name=dbf.Null, qty=2147483646, price=decimal.Decimal("922337203685477.5807"), ratio=1e15,
                amount=dbf.Null, born=dbf.Null, ok=dbf.Null, notes=dbf.Null))
vfp.append()
vfp.close()
