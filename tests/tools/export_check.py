#!/usr/bin/python3
"""Checks an export against what dbfread reads, value for value.

    export_check.py TABLE CSV JSONL DELETED

CSV is read with Python's csv module and JSONL with json; both must hold,
for every record dbfread reads (deleted ones per DELETED: skip, include or
only), in file order, every field's value as dbfread reads it (the Visual
FoxPro null flags read by their layout, null_flags.py). Prints "ok <records>" or the
first differences."""
import base64
import csv
import datetime
import decimal
import json
import sys

import dbfread

import null_flags

path, csv_path, jsonl_path, deleted = sys.argv[1:5]
with open(path, "rb") as f:
    head = f.read(32)
encoding = "cp437" if head[29] == 0 else None
table = dbfread.DBF(path, encoding=encoding, char_decode_errors="strict") if encoding else dbfread.DBF(path)
fields = [f for f in table.fields if f.type != "0"]

live = list(table.records)
gone = list(table.deleted)
nulls = {i: n for i, (_, n, _) in enumerate(null_flags.null_fields(path))}

# Every record's deletion mark, in file order.
with open(path, "rb") as f:
    data = f.read()
header_length = int.from_bytes(data[8:10], "little")
record_length = int.from_bytes(data[10:12], "little")
count = int.from_bytes(data[4:8], "little")
marks = [data[header_length + k * record_length:header_length + k * record_length + 1] == b"*" for k in range(count)]
if deleted == "skip":
    expected = [(r, False) for r in live]
elif deleted == "only":
    expected = [(r, True) for r in gone]
else:
    # dbfread reads the two kinds apart; put them back in file order.
    li, gi = iter(live), iter(gone)
    expected = [((next(gi), True) if m else (next(li), False)) for m in marks]

# Which file record each expected one is, for the null flags.
positions = [k for k in range(count) if (deleted == "include") or (marks[k] == (deleted == "only"))]

problems = []


def same(field, want, got_csv, got_json, where):
    if want is None or (isinstance(want, str) and want == "" and field.type not in "CVM"):
        ok_csv, ok_json = got_csv == "", got_json is None
    elif isinstance(want, bool):
        ok_csv, ok_json = got_csv == ("true" if want else "false"), got_json is want
    elif isinstance(want, (int, float, decimal.Decimal)):
        number = isinstance(got_json, (int, float, decimal.Decimal)) and not isinstance(got_json, bool)
        if isinstance(want, float):
            ok_csv = got_csv != "" and float(got_csv) == want
            ok_json = number and float(got_json) == want
        else:
            ok_csv = got_csv != "" and decimal.Decimal(got_csv) == decimal.Decimal(str(want))
            ok_json = number and decimal.Decimal(str(got_json)) == decimal.Decimal(str(want))
    elif isinstance(want, datetime.datetime):
        ok_csv = got_csv == want.isoformat()
        ok_json = got_json == want.isoformat()
    elif isinstance(want, datetime.date):
        ok_csv = got_csv == want.isoformat()
        ok_json = got_json == want.isoformat()
    elif isinstance(want, bytes):
        text = base64.b64encode(want).decode("ascii")
        ok_csv = got_csv == text
        ok_json = got_json == text if want else got_json in (None, "")
    else:
        ok_csv = got_csv == want
        ok_json = got_json == want if want != "" else got_json in ("", None)
        if want == "" and field.type in "CV":
            ok_csv = got_csv == ""
    if not ok_csv or not ok_json:
        problems.append(f"{where} {field.name}: dbfread {want!r}, csv {got_csv!r}, json {got_json!r}")


with open(csv_path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
with open(jsonl_path, encoding="utf-8") as f:
    objects = [json.loads(line, parse_float=decimal.Decimal) for line in f]
header = rows[0]
names = (["_deleted"] if deleted == "include" else []) + [f.name for f in fields]
if header != names:
    problems.append(f"header {header} != {names}")
if len(rows) - 1 != len(expected) or len(objects) != len(expected):
    problems.append(f"{len(rows) - 1} csv rows and {len(objects)} json lines for {len(expected)} records")
for n, ((record, is_deleted), row, obj, pos) in enumerate(zip(expected, rows[1:], objects, positions)):
    where = f"record {pos + 1}"
    offset = 0
    if deleted == "include":
        offset = 1
        if row[0] != ("true" if is_deleted else "false") or obj.get("_deleted") is not is_deleted:
            problems.append(f"{where}: _deleted csv {row[0]!r} json {obj.get('_deleted')!r}")
    for k, field in enumerate(fields):
        want = record[field.name]
        # dbfread reads a dBASE IV memo's stated length as the length of its
        # text alone, though it counts the block's 8 header bytes too: the
        # text it gives ends in up to 8 bytes past the memo (zeros here).
        if field.type == "M" and head[0] in (0x8B, 0xCB, 0x7B) and isinstance(want, str):
            want = want.rstrip("\x00")
        if field.name in nulls.get(pos, set()):
            want = None
        got_json = obj.get(field.name)
        if isinstance(got_json, decimal.Decimal):
            got_json = float(got_json) if isinstance(want, float) else got_json
        same(field, want, row[offset + k], got_json, where)
    if len(problems) > 10:
        break
if problems:
    print("\n".join(problems[:10]))
else:
    print(f"ok {len(expected)}")
