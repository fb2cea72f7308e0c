#!/usr/bin/python3
"""Prints every cell of a table as the browse should show it, from what
dbfread reads: the values, and for Visual FoxPro tables the raw null flags,
read by their layout (null_flags.py), for which values are null. One line per cell:
    <record number>|<FIELD>|<text>
with the text trimmed of blanks at both ends. Records in file order.

What a cell shows: text as stored; numbers (N F I Y B) with the field's
decimals (Y with 4), exactly and rounded half away from zero, a blank N or
F as 0; dates as dd-mm-yy; date-times as dd-mm-yy hh:mm:ss to the nearest
second; logicals as T or F (blank: F); a text memo as <MEMO>, or <memo>
when empty; a binary memo as <bin> when there is one; a null value as
nothing."""
import datetime
import decimal
import sys

import dbfread

import null_flags

decimal.getcontext().prec = 80
ROUND = decimal.ROUND_HALF_UP


class ExactNumbers(dbfread.FieldParser):
    """dbfread's parser, with N and F fields read as exact decimals."""

    def parseN(self, field, data):
        text = data.strip().strip(b"*").decode("ascii").replace(",", ".")
        return decimal.Decimal(text) if text else None

    parseF = parseN


def number(value, decimals):
    step = decimal.Decimal(1).scaleb(-decimals)
    text = str(value.quantize(step, rounding=ROUND))
    if text.startswith("-") and decimal.Decimal(text) == 0:
        text = text[1:]
    return text


path = sys.argv[1]
table = dbfread.DBF(path, encoding="cp437", parserclass=ExactNumbers)
fields = [f for f in table.fields if f.type != "0"]
# The live records' null fields, in the order dbfread reads them.
with open(path, "rb") as f:
    data = f.read()
start, size = int.from_bytes(data[8:10], "little"), int.from_bytes(data[10:12], "little")
nulls = [n for k, (_, n, _) in enumerate(null_flags.null_fields(path))
         if data[start + k * size:start + k * size + 1] != b"*"]

out = sys.stdout
for n, record in enumerate(table, start=1):
    for f in fields:
        value = record[f.name]
        kind = f.type
        if nulls and f.name in nulls[n - 1]:
            text = ""
        elif kind in "CV":
            text = value
        elif kind in "NF":
            text = number(value if value is not None else decimal.Decimal(0), f.decimal_count)
        elif kind == "I":
            text = str(value)
        elif kind == "Y":
            text = number(value, 4)
        elif kind == "B" and f.length == 8:
            text = number(decimal.Decimal(repr(value)), f.decimal_count)
        elif kind == "D":
            text = value.strftime("%d-%m-%y") if value else "-  -"
        elif kind == "T":
            # shown to the nearest second, half a second up
            text = (value + datetime.timedelta(microseconds=500000)).strftime("%d-%m-%y %H:%M:%S") if value else "-  -     :  :"
        elif kind == "L":
            text = "T" if value else "F"
        elif kind == "M":
            text = "<MEMO>" if value else "<memo>"
        elif kind in "GPBW":
            text = "<bin>" if value is not None else ""
        else:
            continue
        out.write(f"{n}|{f.name}|{text.strip()}\n")
