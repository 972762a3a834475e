#!/usr/bin/env python3
"""Writes MPEG-4 streams built to cost a decoder time, as a raw stream and as a KV3 recording,
each up to a given size. For the player's decoding benchmark (decode_bench.sh):
  - runs of layer headers that change the picture size (2048 x 2048, then 16 x 16) in front of
    pictures;
  - at 2048 x 2048 and 704 x 480, after an intra picture: predicted pictures whose macroblocks
    are all skipped (one bit each, the least a coded predicted picture may hold), B-pictures
    with empty bodies (their macroblocks are skipped without a bit) in one run, the same in
    runs of 64 (as long runs as encoders write) behind such a predicted picture each,
    placeholders that are not coded, intra pictures cut to a bit per macroblock (the least
    an intra picture the player hands to the decoder holds), and sprite pictures of a layer with
    global motion compensation at their floor (every macroblock not coded, so every one is
    warped, with two warping points of large motion). The intra and predicted pictures come
    from ffmpeg's encoder (a black picture); the sprite layer's header and pictures are written
    here."""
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


def gmc_layer(width, height):
    """A rectangular, low-delay layer header of version 2 whose sprites are global motion
    compensation with two warping points at 1/16 pel, time resolution 25 as ffmpeg's encoder
    writes it (so that its intra pictures read the same under it) and resync markers allowed."""
    b = Bits()
    b.put(0, 1); b.put(1, 8); b.put(1, 1); b.put(2, 4); b.put(1, 3)  # .., id: version 2
    b.put(1, 4)                                          # 1:1
    b.put(1, 1); b.put(1, 2); b.put(1, 1); b.put(0, 1)   # control: 4:2:0, low delay, no vbv
    b.put(0, 2); b.put(1, 1); b.put(25, 16); b.put(1, 1); b.put(0, 1)  # shape, time
    b.put(1, 1); b.put(width, 13); b.put(1, 1); b.put(height, 13); b.put(1, 1)
    b.put(0, 1); b.put(1, 1)                             # progressive, no OBMC
    b.put(2, 2); b.put(2, 6); b.put(3, 2); b.put(0, 1)   # GMC, 2 points, 1/16 pel, no brightness
    b.put(0, 1); b.put(0, 1); b.put(0, 1)                # 8 bits, H.263 quantiser, half pel
    b.put(1, 1); b.put(0, 1); b.put(0, 1)                # no estimation, resync markers, ..
    b.put(0, 1); b.put(0, 1); b.put(0, 1)                # no newpred, reduced size, scalability
    return b"\x00\x00\x01\x20" + b.finish()


# A warping point's displacement code: (length prefix, its bits) by length 0 to 14.
TRAJECTORY_LENGTHS = [(0, 2), (2, 3), (3, 3), (4, 3), (5, 3), (6, 3), (14, 4), (30, 5),
                      (62, 6), (126, 7), (254, 8), (510, 9), (1022, 10), (2046, 11), (4094, 12)]


def put_warp(b, d):
    """One component of a warping point's displacement, and its marker bit."""
    length = abs(d).bit_length()
    code, bits = TRAJECTORY_LENGTHS[length]
    b.put(code, bits)
    if length:
        b.put(d if d > 0 else d + (1 << length) - 1, length)
    b.put(1, 1)


# Two warping points of large motion (1/16 pel: 62 and 25 pixels, with a turn and a zoom).
WARPS = ((1000, -600), (400, 700))


def floor_sprite(macroblocks, bits):
    """A sprite picture at its floor: header, the warping points, and every macroblock not
    coded (a bit each), so every one is predicted by the global motion."""
    b = Bits()
    b.put(3, 2); b.put(0, 1); b.put(1, 1); b.put(1, bits); b.put(1, 1)  # S, time
    b.put(1, 1); b.put(0, 1); b.put(0, 3)                # coded, rounding, intra DC threshold
    for du, dv in WARPS:
        put_warp(b, du)
        put_warp(b, dv)
    b.put(31, 5); b.put(1, 3)                            # quantiser, forward code
    for _ in range(macroblocks):
        b.put(1, 1)                                      # not coded
    return b"\x00\x00\x01\xb6" + b.finish()


def with_layer(head, layer_unit):
    """The units in front of a stream's first picture, its layer header replaced."""
    codes = start_codes(head) + [len(head)]
    return b"".join(layer_unit if 0x20 <= head[codes[k] + 3] <= 0x2F else head[codes[k]:codes[k + 1]]
                    for k in range(len(codes) - 1))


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


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def get(self, count):
        value = 0
        for _ in range(count):
            byte = self.data[self.pos // 8]
            value = value << 1 | (byte >> (7 - self.pos % 8)) & 1
            self.pos += 1
        return value


def start_codes(data):
    out = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        out.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    return out


def time_bits(vol):
    """The width of the pictures' time fields, from a layer header (after its start code)."""
    r = BitReader(vol)
    r.get(1 + 8)
    if r.get(1):
        r.get(4 + 3)
    if r.get(4) == 15:
        r.get(16)
    if r.get(1):
        r.get(2 + 1)
        if r.get(1):
            r.get(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1)
    r.get(2 + 1)
    resolution = r.get(16)
    return max((resolution - 1).bit_length(), 1)


def header_only(unit, bits, coded):
    """A picture unit cut after its header: a B-picture whose macroblocks are all skipped
    without a bit (coded), or a placeholder that is not coded."""
    r = BitReader(unit[4:])
    kind = r.get(2)
    while r.get(1):
        pass
    r.get(1 + bits + 1)
    b = Bits()
    head = BitReader(unit[4:])
    b.put(head.get(r.pos), r.pos)
    if not coded:
        b.put(0, 1)
    else:
        b.put(1, 1)
        b.put(0, 3)   # intra DC threshold
        b.put(31, 5)  # quantiser
        b.put(1, 3)   # forward code
        if kind == 2:
            b.put(1, 3)  # backward code
    return unit[:4] + b.finish()


def encode_black(size, bframes, work):
    path = os.path.join(work, "black-%s-bf%d.m4v" % (size, bframes))
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=black:s=%s:r=25" % size, "-frames:v", "4", "-c:v", "mpeg4", "-bf",
                    str(bframes), "-g", "1000", "-q:v", "31", "-f", "m4v", path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    codes = start_codes(data) + [len(data)]
    units = [data[codes[k]:codes[k + 1]] for k in range(len(codes) - 1)]
    first_picture = next(k for k, u in enumerate(units) if u[3] == 0xB6)
    vol = next(u for u in units if 0x20 <= u[3] <= 0x2F)
    return b"".join(units[:first_picture + 1]), units[first_picture + 1:], time_bits(vol[4:])


B_RUN = 64  # B-pictures in a row behind each predicted picture


def picture_runs(out, total):
    """Per size, streams of one kind of picture behind an intra picture."""
    names = []
    for size in ("2048x2048", "704x480"):
        width, height = (int(v) for v in size.split("x"))
        macroblocks = ((width + 15) // 16) * ((height + 15) // 16)
        head, pictures, bits = encode_black(size, 0, out)
        predicted = pictures[0]
        placeholder = header_only(predicted, bits, coded=False)
        intra = head[head.rfind(b"\x00\x00\x01\xb6"):]
        short_intra = intra[:8 + (macroblocks + 7) // 8]
        bhead, bpictures, bbits = encode_black(size, 2, out)
        bframe = next(u for u in bpictures if u[4] >> 6 == 2)
        reference = next(u for u in bpictures if u[4] >> 6 == 1)
        empty_b = header_only(bframe, bbits, coded=True)
        sprite_head = with_layer(head, gmc_layer(width, height))
        for name, start, unit in (("floor-p", head, predicted),
                                  ("floor-s", sprite_head, floor_sprite(macroblocks, bits)),
                                  ("not-coded", head, placeholder),
                                  ("empty-b", bhead + reference, empty_b),
                                  ("b-runs", bhead, reference + empty_b * B_RUN),
                                  ("short-i", head, short_intra)):
            count = max(1, (total - len(start)) // len(unit))
            stem = "hostile-%s-%s" % (name, size)
            with open(os.path.join(out, stem + ".mp4"), "wb") as f:
                f.write(start + unit * count)
            names.append((stem, size))
    return names


def write_kv3(raw, kv3, size):
    here = os.path.dirname(os.path.abspath(__file__))
    width, height = size.split("x")
    subprocess.run([sys.executable, os.path.join(here, "..", "tests", "kvfix.py"), "kv3",
                    "--m4v", raw, "--out", kv3, "--width", width, "--height", height,
                    "--audio", "none"], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True, help="folder")
    ap.add_argument("--bytes", type=int, default=1 << 20, help="of the header streams")
    ap.add_argument("--picture-bytes", type=int, default=1 << 18,
                    help="of the streams of one kind of picture")
    args = ap.parse_args()
    for name, pairs in (("one-pair", 1), ("runs", 1000)):
        raw = os.path.join(args.out, "hostile-%s.mp4" % name)
        with open(raw, "wb") as f:
            f.write(b"".join(units(args.bytes, pairs)))
        # The same units as the packets of a recording whose header says 2048 x 2048.
        write_kv3(raw, os.path.join(args.out, "hostile-%s.kv3" % name), "2048x2048")
    for stem, size in picture_runs(args.out, args.picture_bytes):
        write_kv3(os.path.join(args.out, stem + ".mp4"), os.path.join(args.out, stem + ".kv3"),
                  size)


if __name__ == "__main__":
    main()
