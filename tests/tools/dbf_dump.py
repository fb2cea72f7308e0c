#!/usr/bin/python3
"""Prints every active record of a table as read by dbfread, an independent
reader, in the canonical lines the engine tests compare with:
    <n>|<FIELD>|<value>
where n counts active records from 1; C fields lose trailing blanks and
NULs, N/F fields are written with the field's decimals (exactly: read as
decimals, never through binary floating point, rounded half away from
zero), dates as YYYY-MM-DD, logicals as T/F, blanks as "blank", memos as
their text. Fields of other types are left out. The last line is
"deleted|<count>"."""
import decimal
import sys

import dbfread

decimal.getcontext().prec = 80


class ExactNumbers(dbfread.FieldParser):
    """dbfread's parser, with N and F fields read as exact decimals."""

    def parseN(self, field, data):
        text = data.strip().strip(b"*").decode("ascii").replace(",", ".")
        if not text:
            return None
        try:
            return decimal.Decimal(text)
        except decimal.InvalidOperation:
            return None

    parseF = parseN


table = dbfread.DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict", parserclass=ExactNumbers)
types = {f.name: (f.type, f.decimal_count) for f in table.fields}
out = sys.stdout
for n, record in enumerate(table, start=1):
    for name, value in record.items():
        kind, decimals = types[name]
        if kind == "C":
            text = value
        elif kind in "NF":
            if value is None:
                text = "blank"
            else:
                step = decimal.Decimal(1).scaleb(-decimals)
                text = str(value.quantize(step, rounding=decimal.ROUND_HALF_UP))
                if text.startswith("-") and decimal.Decimal(text) == 0:
                    text = text[1:]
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
