#!/usr/bin/env python3
"""Independent model of the installer's file hash, written from its seven steps.

usage: hash_model.py FILE...      prints "<decimal hash>" per file ("fail" when the
                                  file hashes to 0), reading 8 MiB blocks and
                                  chaining the seed as the installer does.
       hash_model.py --hex HEX SEED   prints V(bytes, seed) of one block.
"""
import struct
import sys

M = (1 << 64) - 1
P1 = 0x9E3779B185EBCA87
P2 = 0xC2B2AE3D27D4EB4F
P3 = 0x165667B19E3779F9
P4 = 0x85EBCA77C2B2AE63
P5 = 0x27D4EB2F165667C5
BLOCK = 8388608


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M


def v(data, seed):
    n = len(data)
    i = 0
    if n >= 32:  # step 1
        acc = [(seed + P1 + P2) & M, (seed + P2) & M, seed & M, (seed - P1) & M]
        count = n // 32
        lanes = struct.unpack_from("<%dQ" % (count * 4), data, 0)
        a1, a2, a3, a4 = acc
        for j in range(0, count * 4, 4):
            a1 = (rotl((a1 + lanes[j] * P2) & M, 31) * P1) & M
            a2 = (rotl((a2 + lanes[j + 1] * P2) & M, 31) * P1) & M
            a3 = (rotl((a3 + lanes[j + 2] * P2) & M, 31) * P1) & M
            a4 = (rotl((a4 + lanes[j + 3] * P2) & M, 31) * P1) & M
        i = count * 32
        h = (rotl(a1, 1) + rotl(a2, 7) + rotl(a3, 12) + rotl(a4, 18)) & M
    else:  # step 2
        h = (seed + P5) & M
    h = (h + n) & M  # step 3
    while n - i >= 8:  # step 4
        (lane,) = struct.unpack_from("<Q", data, i)
        k = (lane * P2) & M
        h = (rotl(h ^ k, 27) * P1 + P4) & M
        i += 8
    if n - i >= 4:  # step 5
        (lane,) = struct.unpack_from("<I", data, i)
        h = (rotl(h ^ ((lane * P1) & M), 23) * P2 + P3) & M
        i += 4
    while i < n:  # step 6
        h = (rotl(h ^ ((data[i] * P5) & M), 11) * P1) & M
        i += 1
    h ^= h >> 33  # step 7
    h = (h * P2) & M
    h ^= h >> 29
    h = (h * P3) & M
    h ^= h >> 32
    return h


def hash_file(path):
    h = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(BLOCK)
            if block:
                h = v(block, h)
            if len(block) < BLOCK:
                break
    return h


def main(argv):
    if len(argv) == 4 and argv[1] == "--hex":
        print(v(bytes.fromhex(argv[2]), int(argv[3])))
        return 0
    for p in argv[1:]:
        h = hash_file(p)
        print(h if h else "fail")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
