#!/usr/bin/python3
"""Another machine's program on a table of an SMB share.

It speaks SMB2/3 to the server (python3-impacket): it opens the table,
takes and releases the byte-range locks of a lock convention, reads and
writes records under their locks and appends under the append lock, the
way the programs that share these tables over a network do. A test drives
it through standard input, one command a line, and reads one reply line
for each ("ok ...", "busy" when the server refused a lock because another
holder has the range, "error ..." otherwise):

  open NAME [cache|lease]
                      open the file NAME of the share for reading and
                      writing; "cache" asks for a batch oplock, "lease" for
                      a read, handle and write lease, and while the server
                      grants one that lets the client cache reads, reads
                      are answered from what the client read before, as a
                      client's redirector may. Replies "ok oplock=none|II|
                      exclusive|batch|lease:STATE" (STATE like RHW).
  close
  lock record N | lock append | lock table      (never waits)
  unlock record N | unlock append | unlock table
  read N              "ok HEX": record N's bytes, deletion mark first
  put N OFFSET HEX    writes bytes into record N at OFFSET (0 is the
                      deletion mark); record N must be locked by us
  append HEX          under the append lock (waited for up to 5 s):
                      reads the record count from the file, writes the
                      record and the end-of-file mark behind the last,
                      then the new count. "ok N": the new record's number
  count               "ok N": the record count in the file's header now
  bench lock K N      K round trips of taking and releasing record N's
                      lock; "ok SECONDS" they took, measured here
  bench write K N     K writes of record N's bytes under its lock (held
                      across them); "ok SECONDS"
  bench echo K N      K echo requests (what any request costs at least)
  quit

Offsets of each lock convention are one table (LOCK_CONVENTIONS); a new
convention is one more entry there.
"""

import argparse
import copy
import os
import struct
import sys
import time

from impacket import smb3structs as s3
from impacket.smb3 import OPEN
from impacket.smbconnection import SMBConnection

# name -> kind -> (offset, length); the record lock's offset grows with
# the record number n, given as a function of it.
LOCK_CONVENTIONS = {
    # The .ntx world: records at 1,000,000,000 + n; the append lock on the
    # base byte; the whole table as the programs of that family lock it.
    "classic": {
        "record": lambda n: (1_000_000_000 + n, 1),
        "append": lambda n: (1_000_000_000, 1),
        "table": lambda n: (1_000_000_001, 1_000_000_000),
    },
}

STATUS_SUCCESS = 0
STATUS_LOCK_NOT_GRANTED = 0xC0000055
STATUS_FILE_LOCK_CONFLICT = 0xC0000054
BUSY = (STATUS_LOCK_NOT_GRANTED, STATUS_FILE_LOCK_CONFLICT)


def lease_letters(state):
    """A lease state as Windows writes it: R, H and W for what is granted."""
    letters = "".join(letter for bit, letter in ((s3.SMB2_LEASE_READ_CACHING, "R"), (s3.SMB2_LEASE_HANDLE_CACHING, "H"),
                                                (s3.SMB2_LEASE_WRITE_CACHING, "W")) if state & bit)
    return letters or "none"


OPLOCK_NAMES = {s3.SMB2_OPLOCK_LEVEL_NONE: "none", s3.SMB2_OPLOCK_LEVEL_II: "II",
                s3.SMB2_OPLOCK_LEVEL_EXCLUSIVE: "exclusive", s3.SMB2_OPLOCK_LEVEL_BATCH: "batch"}
# The server's break notices come with this message number.
NOTICE_ID = 0xFFFFFFFFFFFFFFFF
APPEND_WAIT = 5.0


class ClientError(Exception):
    pass


class OpenTable:
    """One open of a table on the share, with the locks it holds."""

    def __init__(self, smb, tree, name, convention, caching):
        self.smb, self.tree, self.convention = smb, tree, convention
        self.lease_key = os.urandom(16) if caching == "lease" else None
        oplock = {"cache": s3.SMB2_OPLOCK_LEVEL_BATCH, "lease": s3.SMB2_OPLOCK_LEVEL_LEASE}.get(
            caching, s3.SMB2_OPLOCK_LEVEL_NONE)
        self.fid, self.granted = self._create(name, oplock)
        # What the client may keep and answer reads from: while the server
        # lets it cache reads, as a redirector does.
        leased = self.granted[len("lease:"):] if self.granted.startswith("lease:") else ""
        self.cache = {} if self.granted in ("II", "exclusive", "batch") or "R" in leased else None
        self.held = set()

    def _create(self, name, oplock):
        # impacket's own create neither asks for a lease nor tells what was
        # granted: the same request, with both done here.
        packet = self.smb.SMB_PACKET()
        packet["Command"] = s3.SMB2_CREATE
        packet["TreeID"] = self.tree
        req = s3.SMB2Create()
        req["SecurityFlags"] = 0
        req["RequestedOplockLevel"] = oplock
        req["ImpersonationLevel"] = s3.SMB2_IL_IMPERSONATION
        req["DesiredAccess"] = (s3.FILE_READ_DATA | s3.FILE_WRITE_DATA | s3.FILE_APPEND_DATA |
                                s3.FILE_READ_ATTRIBUTES | s3.SYNCHRONIZE)
        req["FileAttributes"] = 0
        req["ShareAccess"] = s3.FILE_SHARE_READ | s3.FILE_SHARE_WRITE
        req["CreateDisposition"] = s3.FILE_OPEN
        req["CreateOptions"] = s3.FILE_NON_DIRECTORY_FILE
        req["NameLength"] = len(name) * 2
        req["Buffer"] = name.encode("utf-16le")
        req["CreateContextsOffset"] = 0
        req["CreateContextsLength"] = 0
        if self.lease_key is not None:
            # One create context, "RqLs": the lease key and the caching
            # asked for (read, handle and write).
            lease = s3.SMB2_CREATE_REQUEST_LEASE()
            lease["LeaseKey"] = self.lease_key
            lease["LeaseState"] = (s3.SMB2_LEASE_READ_CACHING | s3.SMB2_LEASE_HANDLE_CACHING |
                                   s3.SMB2_LEASE_WRITE_CACHING)
            data = lease.getData()
            context = struct.pack("<LHHHHL", 0, 16, 4, 0, 24, len(data)) + b"RqLs" + b"\0" * 4 + data
            offset = len(s3.SMB2Packet()) + s3.SMB2Create.SIZE + len(req["Buffer"])
            padding = (8 - offset % 8) % 8
            req["Buffer"] += b"\0" * padding
            req["CreateContextsOffset"] = offset + padding
            req["CreateContextsLength"] = len(context)
            req["Buffer"] += context
        packet["Data"] = req
        answer = self.smb.recvSMB(self.smb.sendSMB(packet))
        if answer["Status"] != STATUS_SUCCESS:
            raise ClientError("open %s: status 0x%08x" % (name, answer["Status"]))
        response = s3.SMB2Create_Response(answer["Data"])
        fid = response["FileID"].getData()
        entry = copy.deepcopy(OPEN)
        entry["FileID"], entry["TreeConnect"], entry["FileName"] = fid, self.tree, name
        # So that impacket's read, write and close know the open.
        self.smb._Session["OpenTable"][fid] = entry
        self.smb.GlobalFileTable[name] = {}
        level = response["OplockLevel"]
        if level != s3.SMB2_OPLOCK_LEVEL_LEASE:
            return fid, OPLOCK_NAMES.get(level, hex(level))
        return fid, "lease:" + lease_letters(self._granted_lease(answer, response))

    @staticmethod
    def _granted_lease(answer, response):
        # The response's create contexts: the lease one holds the state.
        body = answer["Data"]
        at = response["CreateContextsOffset"] - len(s3.SMB2Packet())
        while at >= 0 and at + 16 <= len(body):
            following, name_at, name_length, _, data_at, data_length = struct.unpack_from("<LHHHHL", body, at)
            if body[at + name_at:at + name_at + name_length] == b"RqLs" and data_length >= 20:
                return struct.unpack_from("<L", body, at + data_at + 16)[0]
            if following == 0:
                break
            at += following
        return 0

    # ---- locks
    def _range(self, kind, n):
        try:
            return self.convention[kind](n)
        except KeyError:
            raise ClientError("no %s lock in this convention" % kind)

    def _lock_request(self, offset, length, flags):
        packet = self.smb.SMB_PACKET()
        packet["Command"] = s3.SMB2_LOCK
        packet["TreeID"] = self.tree
        req = s3.SMB2Lock()
        req["FileID"] = self.fid
        req["LockCount"] = 1
        req["LockSequence"] = 0
        element = s3.SMB2_LOCK_ELEMENT()
        element["Offset"], element["Length"], element["Flags"], element["Reserved"] = offset, length, flags, 0
        req["Locks"] = element.getData()
        packet["Data"] = req
        return self.smb.recvSMB(self.smb.sendSMB(packet))["Status"]

    def lock(self, kind, n=0):
        offset, length = self._range(kind, n)
        status = self._lock_request(offset, length,
                                    s3.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s3.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)
        if status in BUSY:
            return False
        if status != STATUS_SUCCESS:
            raise ClientError("lock %s: status 0x%08x" % (kind, status))
        self.held.add((kind, n))
        return True

    def unlock(self, kind, n=0):
        offset, length = self._range(kind, n)
        status = self._lock_request(offset, length, s3.SMB2_LOCKFLAG_UNLOCK)
        if status != STATUS_SUCCESS:
            raise ClientError("unlock %s: status 0x%08x" % (kind, status))
        self.held.discard((kind, n))

    # ---- bytes
    def _drop_cache_on_break(self):
        # A break notice waits in the socket until something is received:
        # one echo brings any that came; a break ends what may be cached.
        if self.cache is None:
            return
        self.smb.echo()
        notice = self.smb._Connection["OutstandingResponses"].pop(NOTICE_ID, None)
        if notice is None or notice["Command"] != s3.SMB2_OPLOCK_BREAK:
            return
        self.cache = None
        body = notice["Data"]
        if self.lease_key is None:
            ack = s3.SMB2OplockBreakAcknowledgment()
            ack["OplockLevel"] = s3.SMB2_OPLOCK_LEVEL_NONE
            ack["FileID"] = self.fid
            self._send_acknowledgment(ack.getData())
        elif len(body) >= 8 and struct.unpack_from("<L", body, 4)[0] & 1:  # the server waits for an answer
            self._send_acknowledgment(struct.pack("<HHL16sLQ", 36, 0, 0, self.lease_key, 0, 0))

    def _send_acknowledgment(self, data):
        packet = self.smb.SMB_PACKET()
        packet["Command"] = s3.SMB2_OPLOCK_BREAK
        packet["TreeID"] = self.tree
        packet["Data"] = data
        self.smb.recvSMB(self.smb.sendSMB(packet))

    def read_bytes(self, offset, length):
        self._drop_cache_on_break()
        key = (offset, length)
        if self.cache is not None and key in self.cache:
            return self.cache[key]
        data = b""
        while len(data) < length:
            part = self.smb.read(self.tree, self.fid, offset + len(data), length - len(data))
            if not part:
                break
            data += part
        if self.cache is not None:
            self.cache[key] = data
        return data

    def write_bytes(self, offset, data):
        if self.cache is not None:
            self.cache.clear()  # the client's own writes go through
        self.smb.write(self.tree, self.fid, data, offset, len(data))

    def shape(self):
        header = self.read_bytes(0, 12)
        if len(header) < 12:
            raise ClientError("the table's header is short")
        count, = struct.unpack_from("<I", header, 4)
        header_length, record_length = struct.unpack_from("<HH", header, 8)
        return count, header_length, record_length

    def read_record(self, n):
        count, header_length, record_length = self.shape()
        if not 1 <= n <= count:
            raise ClientError("no record %d (the table has %d)" % (n, count))
        return self.read_bytes(header_length + (n - 1) * record_length, record_length)

    def put(self, n, offset, data):
        if ("record", n) not in self.held and ("table", 0) not in self.held:
            raise ClientError("record %d is not locked by this client" % n)
        count, header_length, record_length = self.shape()
        if not 1 <= n <= count or offset + len(data) > record_length:
            raise ClientError("record %d has no bytes %d..%d" % (n, offset, offset + len(data)))
        self.write_bytes(header_length + (n - 1) * record_length + offset, data)

    def append(self, record):
        deadline = time.monotonic() + APPEND_WAIT
        while not self.lock("append"):
            if time.monotonic() > deadline:
                return None
            time.sleep(0.01)
        try:
            count, header_length, record_length = self.shape()
            if len(record) != record_length:
                raise ClientError("a record of this table has %d bytes, not %d" % (record_length, len(record)))
            self.write_bytes(header_length + count * record_length, record + b"\x1a")
            today = time.gmtime()
            self.write_bytes(1, bytes([today.tm_year - 1900, today.tm_mon, today.tm_mday]) +
                             struct.pack("<I", count + 1))
            return count + 1
        finally:
            self.unlock("append")

    def close(self):
        self.smb.close(self.tree, self.fid)


def bench(table, what, rounds, n):
    """Seconds that `rounds` lock round trips or record writes take."""
    if what == "write":
        record = table.read_record(n)
        if not table.lock("record", n):
            raise ClientError("record %d is locked elsewhere" % n)
        _, header_length, record_length = table.shape()
        offset = header_length + (n - 1) * record_length
        start = time.perf_counter()
        for _ in range(rounds):
            table.write_bytes(offset, record)
        seconds = time.perf_counter() - start
        table.unlock("record", n)
        return seconds
    if what == "echo":
        start = time.perf_counter()
        for _ in range(rounds):
            table.smb.echo()
        return time.perf_counter() - start
    if what != "lock":
        raise ClientError("bench lock, write or echo")
    start = time.perf_counter()
    for _ in range(rounds):
        if not table.lock("record", n):
            raise ClientError("record %d is locked elsewhere" % n)
        table.unlock("record", n)
    return time.perf_counter() - start


def run(args):
    connection = SMBConnection("127.0.0.1", "127.0.0.1", sess_port=args.port)
    connection.login(args.user, args.password)
    tree = connection.connectTree(args.share)
    smb = connection.getSMBServer()
    convention = LOCK_CONVENTIONS[args.convention]
    table = None
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, rest = words[0], words[1:]
        try:
            if command == "quit":
                break
            if command == "open":
                if table is not None:
                    raise ClientError("a table is open already")
                table = OpenTable(smb, tree, rest[0], convention, rest[1] if len(rest) > 1 else None)
                reply = "ok oplock=" + table.granted
            elif table is None:
                raise ClientError("no table is open")
            elif command == "close":
                table.close()
                table = None
                reply = "ok"
            elif command in ("lock", "unlock"):
                n = int(rest[1]) if len(rest) > 1 else 0
                if command == "unlock":
                    table.unlock(rest[0], n)
                    reply = "ok"
                else:
                    reply = "ok" if table.lock(rest[0], n) else "busy"
            elif command == "read":
                reply = "ok " + table.read_record(int(rest[0])).hex()
            elif command == "put":
                table.put(int(rest[0]), int(rest[1]), bytes.fromhex(rest[2]))
                reply = "ok"
            elif command == "append":
                n = table.append(bytes.fromhex(rest[0]))
                reply = "busy" if n is None else "ok %d" % n
            elif command == "bench":
                reply = "ok %.6f" % bench(table, rest[0], int(rest[1]), int(rest[2]))
            elif command == "count":
                reply = "ok %d" % table.shape()[0]
            else:
                raise ClientError("unknown command " + command)
        except (ClientError, IndexError, ValueError) as e:
            reply = "error " + str(e)
        except Exception as e:  # the server's refusals: said, not fatal
            reply = "error %s: %s" % (type(e).__name__, e)
        print(reply, flush=True)
    if table is not None:
        table.close()
    connection.logoff()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--share", required=True)
    parser.add_argument("--convention", default="classic", choices=sorted(LOCK_CONVENTIONS))
    run(parser.parse_args())


if __name__ == "__main__":
    main()
