"""The Visual FoxPro null-flags layout, applied to what dbfread reads raw.

Bits of the hidden `_NullFlags` field go to the fields in their order,
least significant bit of the first byte first, and only to fields that need
one: a V or Q field takes a "varlength" bit, a nullable field (descriptor
flag 0x02) a null bit, a nullable V or Q field both, varlength first.
dbfread reads the flags' bytes but gives them no meaning; this does."""
import dbfread

VISUAL_FOXPRO = (0x30, 0x31, 0x32)


class WithVarbinary(dbfread.FieldParser):
    """dbfread's parser, taking Q (varbinary) fields too, which it does not
    know: their bytes as they are."""

    def parseQ(self, field, data):
        return data


def descriptor_flags(field):
    # dbfread keeps descriptor bytes 18-19 as `reserved1`; byte 18 is the flags.
    return field.reserved1 & 0xFF


def layout(table):
    """{field name: (varlength bit or None, null bit or None)} by the rule."""
    bits, nxt = {}, 0
    for f in table.fields:
        if f.type == "0" or descriptor_flags(f) & 0x01:
            continue
        length_bit = null_bit = None
        if f.type in "VQ":
            length_bit, nxt = nxt, nxt + 1
        if descriptor_flags(f) & 0x02:
            null_bit, nxt = nxt, nxt + 1
        bits[f.name] = (length_bit, null_bit)
    return bits


def flags_field(table):
    for f in table.fields:
        if f.type == "0":
            return f.name
    return None


def set_bits(raw):
    return {i for i in range(len(raw) * 8) if raw[i // 8] >> (i % 8) & 1}


def in_file_order(path, table):
    """dbfread's records (read with load=True), live and deleted, back in
    the order of the file: dbfread reads the two kinds apart."""
    with open(path, "rb") as f:
        data = f.read()
    start = int.from_bytes(data[8:10], "little")
    size = int.from_bytes(data[10:12], "little")
    live, gone = iter(table.records), iter(table.deleted)
    return [next(gone) if data[start + k * size:start + k * size + 1] == b"*" else next(live)
            for k in range(table.header.numrecords)]


def null_fields(path):
    """Per record in file order, deleted ones included: (set bits, null
    field names, short field names); empty sets for tables without null
    flags."""
    table = dbfread.DBF(path, raw=True, load=True, ignore_missing_memofile=True, parserclass=WithVarbinary)
    name = flags_field(table) if table.header.dbversion in VISUAL_FOXPRO else None
    bits = layout(table) if name else {}
    out = []
    for record in in_file_order(path, table):
        on = set_bits(record[name]) if name else set()
        nulls = {f for f, (_, n) in bits.items() if n is not None and n in on}
        short = {f for f, (v, _) in bits.items() if v is not None and v in on}
        out.append((on, nulls, short))
    return out
