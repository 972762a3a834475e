#!/usr/bin/env python3
"""Fixture writer for the player's reader tests and benchmarks.

Writes KV3 recordings, KV2 index/video pairs and WAV files from an MPEG-4 elementary stream
(made by ffmpeg) and generated PCM. It is written from the file formats alone and shares no code
with the readers, so the tests check the readers against an independent writer. Signatures are
made by the openssl command line with a key the test generated.

Besides the file, `kv3` writes a layout file (--layout) that names where every field and packet
went, so a test can make one precise edit per malformed case:
    field NAME OFFSET LENGTH
    packet INDEX OFFSET STREAM PTS KEY SIGNED SIZE
    interval FIRST_PTS LAST_PTS
    info NAME VALUE
"""

import argparse
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile


def guid_bytes(text):
    """Registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} to the 16-byte binary layout."""
    h = text.strip("{}").split("-")
    return (struct.pack("<IHH", int(h[0], 16), int(h[1], 16), int(h[2], 16)) +
            bytes.fromhex(h[3]) + bytes.fromhex(h[4]))


G_HEADER = guid_bytes("{A8A9EB5C-DAEE-C1D4-2B24-0D2A046315AB}")
G_FILE_PROPS = guid_bytes("{8CABDCA1-A947-11CF-8EE4-00C00C205365}")
G_HEADER_EXT = guid_bytes("{5FBF03B5-A92E-11CF-8EE3-00C00C205365}")
G_EXT_RESERVED = guid_bytes("{ABD3D211-A9BA-11CF-8EE6-00C00C205365}")
G_EXT_VALUE = guid_bytes("{15618B1C-9295-694C-5B1C-8E730C12BE6C}")
G_STREAM_PROPS = guid_bytes("{B7DC0791-A9B7-11CF-8EE6-00C00C205365}")
G_AUDIO = guid_bytes("{F8699E40-5B4D-11CF-A8FD-00805F5C442B}")
G_VIDEO = guid_bytes("{BC19EFC0-5B4D-11CF-A8FD-00805F5C442B}")
G_SIGNATURE = guid_bytes("{A69898E7-A153-5297-96DD-ECE053DD33AE}")
G_DATA = guid_bytes("{75B22636-668E-11CF-A6D9-00AA0062CE6C}")
G_INDEX = guid_bytes("{B55787CA-CCB7-CBA5-1691-D555E52DAB7D}")
G_SIMPLE = guid_bytes("{19080C6D-4B91-5702-6AE6-B51DA94684B2}")
G_KEYFRAME = guid_bytes("{1A358A4E-5918-8968-5CE9-774B5DD47109}")
G_UNKNOWN = guid_bytes("{01234567-89AB-CDEF-0123-456789ABCDEF}")

VIDEO_STREAM = 1
AUDIO_STREAM = 2


# ---------------------------------------------------------------- MPEG-4 elementary stream

def split_m4v(data):
    """Cuts an elementary stream into pictures: each picture carries the headers before it.
    Returns a list of (bytes, is_key)."""
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    frames = []
    begin = 0
    for n, s in enumerate(starts):
        if s + 3 < len(data) and data[s + 3] == 0xB6:
            end = starts[n + 1] if n + 1 < len(starts) else len(data)
            # picture ends where the next unit starts; headers of the next picture follow it
            coding_type = data[s + 4] >> 6
            frames.append((data[begin:end], coding_type == 0))
            begin = end
    return frames


def make_m4v(path, size, frames, gop, rate=25, quality=3, pattern="testsrc"):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "%s=size=%s:rate=%d" % (pattern, size, rate), "-frames:v", str(frames),
                    "-c:v", "mpeg4", "-g", str(gop), "-bf", "0", "-q:v", str(quality),
                    "-f", "m4v", path], check=True)


# ---------------------------------------------------------------- signing

def dsa_sign(key_path, digest):
    """Signs a 20-byte SHA-1 digest with openssl; returns r || s, 20 bytes each. The key "dummy"
    gives 40 zero bytes: the file keeps its layout without the cost of signing."""
    if key_path == "dummy":
        return bytes(40)
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(digest)
        name = f.name
    try:
        der = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key_path, "-in", name,
                              "-pkeyopt", "digest:sha1"], check=True, capture_output=True).stdout
    finally:
        os.unlink(name)
    # SEQUENCE { INTEGER r, INTEGER s }
    assert der[0] == 0x30
    pos = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    out = b""
    for _ in range(2):
        assert der[pos] == 0x02
        n = der[pos + 1]
        value = der[pos + 2:pos + 2 + n].lstrip(b"\x00")
        out += value.rjust(20, b"\x00")
        pos += 2 + n
    return out


# ---------------------------------------------------------------- KV3

class Layout:
    def __init__(self):
        self.lines = []

    def field(self, name, offset, length):
        self.lines.append("field %s %d %d" % (name, offset, length))

    def write(self, path):
        with open(path, "w") as f:
            f.write("\n".join(self.lines) + "\n")


def obj(guid, body):
    return guid + struct.pack("<Q", 24 + len(body)) + body


def jump_ms(jumps, index, stream):
    """The shift of picture `index`'s times (and its sound block's) by the --jump options
    AFTER:MS[:video|audio] that lie before it: each shifts every later one by MS (back when
    negative), in both streams unless it names one."""
    shift = 0
    for jump in jumps or []:
        parts = jump.split(":")
        if index > int(parts[0]) and (len(parts) < 3 or parts[2] == stream):
            shift += int(parts[1])
    return shift


def build_kv3(args):
    variants = set(args.variant or [])
    layout = Layout()
    with open(args.m4v, "rb") as f:
        pictures = split_m4v(f.read())
    frame_ms = 1000 // args.fps

    # Packets: (stream, pts, key, payload, signed, marker)
    packets = []
    audio_kind = args.audio
    rate, channels = args.audio_rate, args.audio_channels
    bits = {"pcm16": 16, "pcm8": 8, "adpcm": 4}.get(audio_kind, 0)
    repeat = 1
    if args.target_bytes:
        total = sum(len(p) for p, _ in pictures)
        repeat = max(1, math.ceil(args.target_bytes / max(total, 1)))
    count = 0
    phase = 0
    for r in range(repeat):
        for payload, key in pictures:
            pts = args.first_pts + count * frame_ms
            if args.gap_after is not None and count > args.gap_after:
                pts += args.gap_ms
            audio_pts = pts + jump_ms(args.jump, count, "audio")
            pts += jump_ms(args.jump, count, "video")
            packets.append([VIDEO_STREAM, pts, key, payload, False])
            if audio_kind != "none" and (args.audio_frames < 0 or count < args.audio_frames):
                if audio_kind == "adpcm":
                    block = bytes((i * 37 + count) & 0xFF for i in range(256))
                else:
                    samples = args.audio_block_samples or rate * frame_ms // 1000
                    out = bytearray()
                    for i in range(samples):
                        v = int(8000 * math.sin(2 * math.pi * 440 * (phase + i) / rate))
                        if args.audio_marks:
                            v = 100 * (count % 300 + 1)  # the block's own level: its index
                        for _ in range(channels):
                            out += struct.pack("<h", v) if bits == 16 else bytes([(v >> 8) + 128])
                    phase += samples
                    if count in (args.audio_stray_byte or []):
                        out += b"\x00"  # a block of no whole sample frames
                    block = bytes(out)
                packets.append([AUDIO_STREAM, audio_pts, False, block, False])
            count += 1
    # signatures on every Nth video packet
    if args.sign:
        video_seen = 0
        for p in packets:
            if p[0] == VIDEO_STREAM:
                video_seen += 1
                if video_seen % args.sign_every == 0:
                    p[4] = True

    first_pts = packets[0][1]
    # the span of the times (the last packet's, unless they jump back)
    duration = max(p[1] for p in packets) - first_pts

    # ---- header objects
    header_parts = []  # (name, bytes)
    props_body = bytearray()
    props_body += bytes(range(16))                     # file id
    props_body += struct.pack("<Q", 0)                 # file size, patched below
    props_body += struct.pack("<Q", args.base_time)
    props_body += struct.pack("<Q", len(packets))
    props_body += struct.pack("<Q", duration)
    props_body += struct.pack("<I", 0)
    props_body += struct.pack("<I", 2)                 # flags (bit 0 clear)
    props_body += struct.pack("<III", 0, 0, 0)
    header_parts.append(("file_props", obj(G_FILE_PROPS, bytes(props_body))))

    ext_sub = obj(G_EXT_VALUE, struct.pack("<I", 7))
    ext_body = G_EXT_RESERVED + struct.pack("<HI", 6, len(ext_sub)) + ext_sub
    header_parts.append(("header_ext", obj(G_HEADER_EXT, ext_body)))

    if "unknown-object" in variants:
        header_parts.append(("unknown", obj(G_UNKNOWN, b"skip me please")))

    width, height = args.width, args.height
    if "no-streams" not in variants:
        fourcc = args.fourcc.encode()
        extra = b"\x00\x00\x01\xb0\x01"  # codec data after the bitmap header
        bih = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 12, fourcc,
                          width * height * 3 // 2, 0, 0, 0, 0)
        vbody = (G_VIDEO + struct.pack("<IIH", 0, 0, VIDEO_STREAM) +
                 struct.pack("<IIB", width, height, 2) + struct.pack("<H", 40 + len(extra)) +
                 bih + extra)
        header_parts.append(("video_stream", obj(G_STREAM_PROPS, vbody)))
        if audio_kind != "none":
            tag = {"pcm16": 1, "pcm8": 1, "adpcm": 0x11}[audio_kind]
            if args.audio_tag is not None:
                tag = args.audio_tag
            align = channels * bits // 8 if bits >= 8 else 256
            avg = rate * align if bits >= 8 else 4055
            wfx = struct.pack("<HHIIHHH", tag, channels, rate, avg, align, bits, 2) + b"\xab\xcd"
            abody = G_AUDIO + struct.pack("<IIH", 0, 0, AUDIO_STREAM) + wfx
            header_parts.append(("audio_stream", obj(G_STREAM_PROPS, abody)))

    # ---- data packets
    data = bytearray()
    packet_lines = []
    intervals = []
    sha = hashlib.sha1()
    interval_first = None
    trailer_at = {}
    for idx, (stream, pts, key, payload, signed) in enumerate(packets):
        size = len(payload)
        width_code = 1 if size < 0x100 else 2 if size < 0x10000 else 3
        word = stream | (0x80 if key else 0) | (width_code << 8)
        rel = len(data)
        trailer_at[idx] = None
        pk = bytearray(struct.pack("<HI", word, pts))
        pk += struct.pack("<" + {1: "B", 2: "H", 3: "I"}[width_code], size)
        if interval_first is None:
            interval_first = pts
        sha.update(struct.pack("<HHI", word, size & 0xFFFF, pts))
        sha.update(payload)
        if signed:
            sig = dsa_sign(args.sign, sha.digest())
            sha = hashlib.sha1()
            pk += b"\x01\x02" + struct.pack("<BI", 1, len(sig)) + payload
            trailer_at[idx] = len(pk)
            pk += b"\x03\x04" + sig
            intervals.append((interval_first, pts))
            interval_first = None
        elif stream == AUDIO_STREAM:
            # audio payloads may begin with any byte: an empty marker keeps them unambiguous
            pk += b"\x01\x02" + struct.pack("<BI", 0, 0) + payload
        else:
            pk += payload
        packet_lines.append("packet %d %d %d %d %d %d %d" % (idx, rel, stream, pts, 1 if key else 0,
                                                            1 if signed else 0, size))
        data += pk

    data_head = G_DATA + struct.pack("<Q", 50 + len(data)) + bytes(range(16, 32)) + \
        struct.pack("<Q", len(packets)) + b"\x01\x01"

    # ---- indexes
    video_offsets = [(int(l.split()[2]), int(l.split()[4]), int(l.split()[5]))
                     for l in packet_lines if int(l.split()[3]) == VIDEO_STREAM]
    key_offsets = [off for off, pts, key in video_offsets if key]
    interval = args.interval
    simple_entries = []
    n_entries = duration // interval + 1
    walk = 0
    best = key_offsets[0]
    for i in range(n_entries):
        t = first_pts + i * interval
        while walk < len(video_offsets) and video_offsets[walk][1] <= t:
            if video_offsets[walk][2]:
                best = video_offsets[walk][0]
            walk += 1
        simple_entries.append(best)
    simple = obj(G_SIMPLE, struct.pack("<HII", VIDEO_STREAM, interval, len(simple_entries)) +
                 b"".join(struct.pack("<I", e) for e in simple_entries))
    keyidx = obj(G_KEYFRAME, struct.pack("<HI", VIDEO_STREAM, len(key_offsets)) +
                 b"".join(struct.pack("<I", e) for e in key_offsets))
    if "no-simple-index" in variants:
        simple = obj(G_UNKNOWN, b"")
    subs = simple + keyidx
    if "no-keyframe-index" in variants:
        subs = simple
    index = obj(G_INDEX, subs)

    # ---- assemble
    sig_type = args.sig_type
    with_signature = args.sign and "no-signature" not in variants
    pieces = [("header", G_HEADER + struct.pack("<QI", 0, len(header_parts) + 1))]
    pieces += header_parts
    sig_obj_len = 24 + 8 + 40
    data_len = len(data_head) + len(data)
    header_len = sum(len(b) for _, b in pieces)
    total = header_len + (sig_obj_len if with_signature else 0) + data_len + len(index)
    if "truncate-at-data-end" in variants:
        total = header_len + (sig_obj_len if with_signature else 0) + data_len
    if "gap-4g" in variants:
        total += 24 + (9 << 29)
    # file size into the file properties
    fp_name, fp = pieces[1]
    fp = bytearray(fp)
    fp[24 + 16:24 + 24] = struct.pack("<Q", total)
    pieces[1] = (fp_name, bytes(fp))

    out = bytearray()
    for name, blob in pieces:
        layout.field(name, len(out), len(blob))
        out += blob
    if with_signature:
        header_sig = dsa_sign(args.sign, hashlib.sha1(bytes(out[28:])).digest())
        so = obj(G_SIGNATURE, struct.pack("<II", sig_type, 40) + header_sig)
        layout.field("signature", len(out), len(so))
        out += so
    gap_at = None
    gap = 0
    if "gap-4g" in variants:
        # an unknown object whose body is a hole of 4.5 GiB: the data lies beyond 4 GiB
        gap = 9 << 29
        out += G_UNKNOWN + struct.pack("<Q", 24 + gap)
        gap_at = len(out)
    if "no-data-object" in variants:
        data_start = None
    else:
        layout.field("data", len(out), len(data_head) + len(data))
        out += data_head
        data_start = len(out)
        out += data
        if "truncate-at-data-end" not in variants:
            layout.field("index", len(out), len(index))
            layout.field("simple_index", len(out) + 24, len(simple))
            if "no-keyframe-index" not in variants:
                layout.field("keyframe_index", len(out) + 24 + len(simple), len(keyidx))
            out += index

    for patch in args.patch or []:
        name, rel, hexbytes = patch.split(":")
        base = 0
        if name.startswith("packet"):
            base = data_start + int(next(l.split()[2] for l in packet_lines
                                         if l.split()[1] == name[6:]))
            if rel == "trailer":
                rel = str(trailer_at[int(name[6:])])
        elif name != "abs":
            base = next(int(l.split()[2]) for l in layout.lines if l.split()[1] == name)
        pos = base + int(rel, 0)
        if hexbytes.startswith("^"):
            # XOR: the bytes change whatever they were (a signature's bytes differ from one
            # signing to the next, so setting one could leave it as it was)
            mask = bytes.fromhex(hexbytes[1:])
            b = bytes(x ^ m for x, m in zip(out[pos:pos + len(mask)], mask))
        else:
            b = bytes.fromhex(hexbytes)
        out[pos:pos + len(b)] = b

    with open(args.out, "wb") as f:
        if gap_at is None:
            f.write(out)
        else:
            f.write(out[:gap_at])
            f.seek(gap, 1)
            f.write(out[gap_at:])
    if gap_at is not None:
        data_start += gap
    if args.layout:
        layout.lines.append("info data_start %d" % (data_start if data_start is not None else -1))
        layout.lines.append("info base_time %d" % args.base_time)
        layout.lines.append("info duration %d" % duration)
        layout.lines.append("info packets %d" % len(packets))
        layout.lines.append("info width %d" % width)
        layout.lines.append("info height %d" % height)
        layout.lines += packet_lines
        layout.lines += ["interval %d %d" % iv for iv in intervals]
        layout.write(args.layout)


# ---------------------------------------------------------------- KV2

def build_kv2(args):
    with open(args.m4v, "rb") as f:
        raw = f.read()
    pictures = split_m4v(raw)
    # the video file starts at the video object: the sequence and object headers in front of it
    # are left out
    first, key0 = pictures[0]
    vo = first.find(b"\x00\x00\x01\x00")
    pictures[0] = (first[vo:], key0)
    base, _ = os.path.splitext(args.out)
    video = bytearray()
    records = bytearray()
    frame_us = 1000000 // args.fps
    groups = []
    def time_of(i):
        t = args.start_sec * 1000000 + i * frame_us
        if args.gap_after is not None and i > args.gap_after:
            t += args.gap_ms * 1000
        return t + jump_ms(args.jump, i, "video") * 1000

    for i, (payload, key) in enumerate(pictures):
        sec, usec = divmod(time_of(i), 1000000)
        records += struct.pack("<IIIII", sec, usec, len(video), len(payload), 0)
        video += payload
        if key:
            groups.append([0, sec])
        groups[-1][0] += 1
    table = b"".join(struct.pack("<II", n, s) for n, s in groups)
    index = b"QLMK" + bytes(20) + records + bytes(20) + table + struct.pack("<II", len(groups), 0)
    with open(args.out, "wb") as f:
        f.write(index)
    with open(base + ".mp4", "wb") as f:
        f.write(video)
    for i, (payload, key) in enumerate(pictures):
        t = time_of(i)
        print("frame %d %d %d %d" % (i, t // 1000000, t % 1000000, 1 if key else 0))


# ---------------------------------------------------------------- WAV

def build_wav(args):
    bits = args.bits
    frames = bytearray()
    for i in range(args.samples):
        for c in range(args.channels):
            v = (i * 7 + c * 1000) % 20000 - 10000
            frames += struct.pack("<h", v) if bits == 16 else bytes([(v >> 8) + 128])
    align = args.channels * bits // 8
    fmt = struct.pack("<HHIIHH", args.tag, args.channels, args.rate,
                      args.declared_avg if args.declared_avg else args.rate * align, align, bits)
    if args.fmt_extra:
        fmt += struct.pack("<H", 2) + b"\x11\x22"
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if args.list_chunk:
        body = b"INFOISFT\x05\x00\x00\x00test\x00\x00"
        chunks += b"LIST" + struct.pack("<I", len(body)) + body
    chunks += b"data" + struct.pack("<I", len(frames)) + bytes(frames)
    if args.trailing_chunk:
        chunks += b"junk" + struct.pack("<I", args.trailing_chunk) + b"\x7f" * args.trailing_chunk
    with open(args.out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


# ---------------------------------------------------------------- command line

def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)

    m = sub.add_parser("m4v", help="make an MPEG-4 elementary stream with ffmpeg")
    m.add_argument("--out", required=True)
    m.add_argument("--size", default="176x144")
    m.add_argument("--frames", type=int, default=50)
    m.add_argument("--gop", type=int, default=10)
    m.add_argument("--quality", type=int, default=3)
    m.add_argument("--pattern", default="testsrc")

    k = sub.add_parser("kv3")
    k.add_argument("--m4v", required=True)
    k.add_argument("--out", required=True)
    k.add_argument("--layout")
    k.add_argument("--width", type=int, default=176)
    k.add_argument("--height", type=int, default=144)
    k.add_argument("--fps", type=int, default=25)
    k.add_argument("--base-time", type=int, default=1700000000000)
    k.add_argument("--first-pts", type=int, default=40)
    k.add_argument("--interval", type=int, default=1000)
    k.add_argument("--audio", choices=["none", "pcm16", "pcm8", "adpcm"], default="pcm16")
    k.add_argument("--audio-rate", type=int, default=8000)
    k.add_argument("--audio-channels", type=int, default=1)
    k.add_argument("--audio-tag", type=lambda s: int(s, 0))
    k.add_argument("--fourcc", default="XVID")
    k.add_argument("--gap-after", type=int, help="frames after this index come --gap-ms later "
                   "(earlier when negative)")
    k.add_argument("--gap-ms", type=int, default=0)
    k.add_argument("--jump", action="append", help="AFTER:MS[:video|audio], repeatable: frames "
                   "after index AFTER come MS later (earlier when negative), in one stream if named")
    k.add_argument("--audio-frames", type=int, default=-1, help="audio only with the first N")
    k.add_argument("--audio-stray-byte", type=int, action="append", help="sound block N ends "
                   "with one byte more than its samples, repeatable")
    k.add_argument("--audio-block-samples", type=int, default=0, help="samples in each sound "
                   "block (default: a picture's interval of them), stamped a picture apart all "
                   "the same: a sound clock that runs fast or slow against the recorder's")
    k.add_argument("--audio-marks", action="store_true", help="16-bit sound whose block beside "
                   "picture N holds the level 100 * (N % 300 + 1) throughout, so that a recording of "
                   "what was played tells which block played when")
    k.add_argument("--sign")
    k.add_argument("--sign-every", type=int, default=10)
    k.add_argument("--sig-type", type=int, default=17)
    k.add_argument("--variant", action="append")
    k.add_argument("--patch", action="append", help="FIELD:OFFSET:HEX, FIELD a layout name, "
                   "packetN for packet N, or abs; ^HEX XORs the bytes there with HEX")
    k.add_argument("--target-bytes", type=int, default=0)

    v = sub.add_parser("kv2")
    v.add_argument("--m4v", required=True)
    v.add_argument("--out", required=True)
    v.add_argument("--fps", type=int, default=25)
    v.add_argument("--start-sec", type=int, default=1700000000)
    v.add_argument("--gap-after", type=int, help="frames after this index come --gap-ms later "
                   "(earlier when negative)")
    v.add_argument("--gap-ms", type=int, default=0)
    v.add_argument("--jump", action="append", help="AFTER:MS[:video|audio], repeatable: frames "
                   "after index AFTER come MS later (earlier when negative), in one stream if named")

    w = sub.add_parser("wav")
    w.add_argument("--out", required=True)
    w.add_argument("--rate", type=int, default=16000)
    w.add_argument("--channels", type=int, default=1)
    w.add_argument("--bits", type=int, default=16)
    w.add_argument("--tag", type=int, default=1)
    w.add_argument("--samples", type=int, default=16000)
    w.add_argument("--declared-avg", type=int, default=0)
    w.add_argument("--fmt-extra", action="store_true")
    w.add_argument("--list-chunk", action="store_true")
    w.add_argument("--trailing-chunk", type=int, default=0)

    args = ap.parse_args()
    if args.cmd == "m4v":
        make_m4v(args.out, args.size, args.frames, args.gop, quality=args.quality,
                 pattern=args.pattern)
    elif args.cmd == "kv3":
        build_kv3(args)
    elif args.cmd == "kv2":
        build_kv2(args)
    elif args.cmd == "wav":
        build_wav(args)


if __name__ == "__main__":
    sys.exit(main())
