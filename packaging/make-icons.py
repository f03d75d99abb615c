#!/usr/bin/env python3
"""Draws the program's icons into shell/icons (run once; the results are kept in the tree).

A rounded square in the brand's ink colour with a white document and a redaction bar,
written as PNG (RGBA) at every size the bundle lists, plus .ico and .icns containers
that hold the same PNGs.
"""
import struct
import sys
import zlib
from pathlib import Path

INK = (31, 41, 64)
PAPER = (255, 255, 255)
BAR = (31, 41, 64)


def pixel(x: float, y: float) -> tuple:
    """Colour at (x, y) in a unit square, with coverage from a rounded-square mask."""
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    in_page = 0.28 <= x <= 0.72 and 0.2 <= y <= 0.8
    if in_page:
        for top in (0.34, 0.46, 0.58):
            if top <= y <= top + 0.06 and 0.35 <= x <= 0.65:
                return (*BAR, 255)
        return (*PAPER, 255)
    return (*INK, 255)


def render(size: int) -> bytes:
    samples = 4
    rows = bytearray()
    for py in range(size):
        rows.append(0)
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = pixel((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            a = acc[3] / (samples * samples)
            rgb = [round(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)]
            rows.extend((*rgb, round(a)))
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def ico(pngs: dict) -> bytes:
    sizes = sorted(pngs)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    body = b""
    for s in sizes:
        data = pngs[s]
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(pngs: dict) -> bytes:
    kinds = {32: b"ic11", 128: b"ic07", 256: b"ic08"}
    body = b"".join(kinds[s] + struct.pack(">I", 8 + len(pngs[s])) + pngs[s] for s in sorted(pngs) if s in kinds)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "shell" / "icons")
    folder.mkdir(parents=True, exist_ok=True)
    pngs = {s: render(s) for s in (16, 32, 48, 128, 256)}
    (folder / "32x32.png").write_bytes(pngs[32])
    (folder / "128x128.png").write_bytes(pngs[128])
    (folder / "128x128@2x.png").write_bytes(pngs[256])
    (folder / "icon.ico").write_bytes(ico({s: pngs[s] for s in (16, 32, 48, 256)}))
    (folder / "icon.icns").write_bytes(icns(pngs))


if __name__ == "__main__":
    main()
