#!/usr/bin/env python3
"""Writes MPEG-4 streams built to cost a decoder time: runs of layer headers that change the
picture size (2048 x 2048, then 16 x 16) in front of pictures, as a raw stream and as a KV3
recording, each up to a given size. For the player's decoding benchmark (decode_bench.sh)."""
import argparse
import os
import subprocess
import sys


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.bit = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            if self.bit == 0:
                self.out.append(0)
            if (value >> i) & 1:
                self.out[-1] |= 0x80 >> self.bit
            self.bit = (self.bit + 1) % 8

    def finish(self):
        self.put(0, 1)
        while self.bit:
            self.put(1, 1)
        return bytes(self.out)


def layer(width, height):
    """A rectangular, low-delay layer header of this size."""
    b = Bits()
    b.put(0, 1); b.put(1, 8); b.put(0, 1); b.put(1, 4)   # random access, type, no id, 1:1
    b.put(1, 1); b.put(1, 2); b.put(1, 1); b.put(0, 1)   # control: 4:2:0, low delay, no vbv
    b.put(0, 2); b.put(1, 1); b.put(25, 16); b.put(1, 1); b.put(0, 1)  # shape, time
    b.put(1, 1); b.put(width, 13); b.put(1, 1); b.put(height, 13); b.put(1, 1)
    b.put(0, 1); b.put(1, 1); b.put(0, 1); b.put(0, 1); b.put(0, 1)  # progressive .. H.263
    b.put(1, 1); b.put(1, 1); b.put(0, 1); b.put(0, 1)   # no estimation, no resync, ..
    return b"\x00\x00\x01\x20" + b.finish()


PICTURE = bytes([0, 0, 1, 0xB6, 0x10, 0x60, 0x4D, 0x7F])
SEQUENCE = bytes([0, 0, 1, 0xB0, 0x01])


def units(total, pairs):
    """A first picture of 2048 x 2048, then units of `pairs` header pairs before a picture."""
    large, small = layer(2048, 2048), layer(16, 16)
    first = b"\x00\x00\x01\x00" + layer(2048, 2048) + PICTURE
    unit = SEQUENCE + (large + small) * pairs + PICTURE
    out = [first]
    size = len(first)
    while size + len(unit) <= total:
        out.append(unit)
        size += len(unit)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True, help="folder")
    ap.add_argument("--bytes", type=int, default=1 << 20)
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    for name, pairs in (("one-pair", 1), ("runs", 1000)):
        raw = os.path.join(args.out, "hostile-%s.mp4" % name)
        with open(raw, "wb") as f:
            f.write(b"".join(units(args.bytes, pairs)))
        # The same units as the packets of a recording whose header says 2048 x 2048.
        subprocess.run([sys.executable, os.path.join(here, "..", "tests", "kvfix.py"), "kv3",
                        "--m4v", raw, "--out", os.path.join(args.out, "hostile-%s.kv3" % name),
                        "--width", "2048", "--height", "2048", "--audio", "none"], check=True)


if __name__ == "__main__":
    main()
