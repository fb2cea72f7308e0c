#!/usr/bin/python3
"""Walks an .ntx index in key order knowing nothing but the file format,
and prints one line per entry: <record> <key as hex>. An independent check
that indexes this program updates stay readable by other programs."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
sig, version, root, free, item, keylen, dec, maxk, half = struct.unpack_from("<HHIIHHHHH", data, 0)
assert item == keylen + 8 and maxk == 2 * half, "bad header"


def walk(offset, depth):
    assert depth < 32 and offset % 1024 == 0 and offset + 1024 <= len(data), "bad page"
    n = struct.unpack_from("<H", data, offset)[0]
    table = struct.unpack_from("<%dH" % (maxk + 1), data, offset + 2)
    assert sorted(table) == [2 + 2 * (maxk + 1) + i * item for i in range(maxk + 1)], "not a permutation"
    for i in range(n + 1):
        slot = offset + table[i]
        child, recno = struct.unpack_from("<II", data, slot)
        if child:
            yield from walk(child, depth + 1)
        if i < n:
            yield recno, data[slot + 8:slot + 8 + keylen]


for recno, key in walk(root, 0):
    print(recno, key.hex())
