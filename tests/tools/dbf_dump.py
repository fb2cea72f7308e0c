#!/usr/bin/python3
"""Prints every active record of a table as read by dbfread, an independent
reader, in the canonical lines the engine tests compare with:
    <n>|<FIELD>|<value>
where n counts active records from 1; C fields lose trailing blanks and
NULs, N/F fields are written with the field's decimals, dates as
YYYY-MM-DD, logicals as T/F, blanks as "blank", memos as their text.
Fields of other types are left out. The last line is "deleted|<count>"."""
import datetime
import sys

import dbfread

table = dbfread.DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict")
types = {f.name: (f.type, f.decimal_count) for f in table.fields}
out = sys.stdout
for n, record in enumerate(table, start=1):
    for name, value in record.items():
        kind, decimals = types[name]
        if kind == "C":
            text = value
        elif kind in "NF":
            text = "blank" if value is None else f"{float(value):.{decimals}f}"
        elif kind == "D":
            text = "blank" if value is None else value.strftime("%Y-%m-%d")
        elif kind == "L":
            text = "blank" if value is None else ("T" if value else "F")
        elif kind == "M":
            text = "" if value is None else value
        else:
            continue
        out.write(f"{n}|{name}|{text}\n")
out.write(f"deleted|{len(table.deleted)}\n")
