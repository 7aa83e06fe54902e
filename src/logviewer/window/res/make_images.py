#!/usr/bin/env python3
"""Draws the log viewer's images (tool bar strip, tree and tab icons, window icon, busy animation).

Run from this folder to rewrite them; the files it writes are kept in the tree. Only the standard
library is used: a small RGBA canvas, a PNG writer and a GIF writer with an uncompressed LZW stream.
"""
import math
import struct
import zlib


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)


def write_png(path, canvas):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in canvas.px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lzw_literal_stream(indices, min_code):
    """Codes of literal values only, with a clear code before the table would widen the codes."""
    clear, eoi, width = 1 << min_code, (1 << min_code) + 1, min_code + 1
    codes = []
    for i, v in enumerate(indices):
        if i % ((1 << min_code) - 2) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(eoi)
    out, acc, bits = bytearray(), 0, 0
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return bytes([min_code]) + blocks + b"\0"


def write_gif(path, w, h, palette, frames, delay_cs):
    """`palette` holds 16 RGB colours, index 0 transparent; each frame is a list of rows of indices."""
    data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF3, 0, 0)
    data += b"".join(bytes(c) for c in palette)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        data += b"\x21\xF9\x04" + struct.pack("<BHB", 0x09, delay_cs, 0) + b"\0"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        data += lzw_literal_stream([v for row in frame for v in row], 4)
    with open(path, "wb") as f:
        f.write(data + b"\x3B")


INK = (40, 60, 90, 255)
BLUE = (40, 110, 200, 255)
PAPER = (250, 250, 245, 255)
RED = (200, 50, 40, 255)
GREEN = (50, 150, 60, 255)
ORANGE = (230, 140, 30, 255)
GREY = (150, 150, 150, 255)


def calendar_page(c, ox):
    c.rect(ox + 1, 2, ox + 14, 14, PAPER)
    c.frame(ox + 1, 2, ox + 14, 14, INK)
    c.rect(ox + 1, 2, ox + 14, 4, BLUE)


def toolbar():
    c = Canvas(64, 16)
    for i in range(4):
        calendar_page(c, i * 16)
    c.rect(6, 7, 9, 10, RED)  # Today: one day marked
    c.rect(16 + 3, 8, 16 + 12, 10, RED)  # Current Week: one row marked
    for y in (6, 9, 12):  # Current Month: the whole grid
        for x in (3, 6, 9, 12):
            c.rect(32 + x, y, 32 + x + 1, y + 1, RED)
    c.line(48 + 3, 9, 48 + 12, 9, RED)  # Entire Period: an arrow from end to end
    c.line(48 + 3, 9, 48 + 5, 7, RED)
    c.line(48 + 3, 9, 48 + 5, 11, RED)
    c.line(48 + 12, 9, 48 + 10, 7, RED)
    c.line(48 + 12, 9, 48 + 10, 11, RED)
    return c


def shield(size):
    c = Canvas(size, size)
    s = size / 16.0
    for y in range(size):
        t = y / size
        half = (6.5 if t < 0.55 else 6.5 * (1 - (t - 0.55) / 0.45)) * s
        for x in range(size):
            if abs(x + 0.5 - size / 2) <= half and y >= 1 * s:
                c.put(x, y, BLUE)
    c.line(round(5 * s), round(8 * s), round(7 * s), round(10.5 * s), PAPER)
    c.line(round(7 * s), round(10.5 * s), round(11 * s), round(5 * s), PAPER)
    return c


def journal(colour):
    c = Canvas(16, 16)
    c.rect(3, 1, 13, 14, PAPER)
    c.frame(3, 1, 13, 14, INK)
    c.rect(1, 1, 3, 14, colour)
    for y in (4, 7, 10):
        c.line(5, y, 11, y, GREY)
    return c


def antivirus_log():
    c = journal(BLUE)
    c.disc(11, 11, 3.5, GREEN)
    return c


def alerts():
    c = Canvas(16, 16)
    for y in range(2, 15):
        half = (y - 2) * 0.55
        for x in range(16):
            if abs(x + 0.5 - 8) <= half:
                c.put(x, y, ORANGE)
    c.rect(7, 6, 8, 10, INK)
    c.rect(7, 12, 8, 13, INK)
    return c


def tasks():
    c = Canvas(16, 16)
    c.disc(8, 8, 7, INK)
    c.disc(8, 8, 6, PAPER)
    c.line(8, 8, 8, 4, INK)
    c.line(8, 8, 11, 9, INK)
    c.disc(8, 8, 1, RED)
    return c


def configuration():
    c = Canvas(16, 16)
    c.disc(8, 8, 6.5, GREY)
    for a in range(8):
        ang = a * math.pi / 4
        c.disc(8 + 6.5 * math.cos(ang), 8 + 6.5 * math.sin(ang), 1.6, GREY)
    c.disc(8, 8, 2.5, PAPER)
    return c


def loading_frames():
    size, dots = 64, 8
    frames = []
    for f in range(dots):
        c = [[0] * size for _ in range(size)]
        for d in range(dots):
            ang = 2 * math.pi * d / dots
            cx, cy = 32 + 22 * math.cos(ang), 32 + 22 * math.sin(ang)
            shade = 1 + ((d - f) % dots)  # the lead dot darkest, the tail fading
            for y in range(size):
                for x in range(size):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 25:
                        c[y][x] = shade
        frames.append(c)
    palette = [(255, 255, 255)] + [(30 + 25 * i, 90 + 18 * i, 200 + 5 * i) for i in range(8)]
    palette += [(0, 0, 0)] * (16 - len(palette))
    return size, palette, frames


if __name__ == "__main__":
    write_png("ToolBar.png", toolbar())
    write_png("dn0_up0_qvs.png", shield(32))
    write_png("JournalsPerModule.png", journal(BLUE))
    write_png("OtherLogs.png", journal(GREY))
    write_png("LogAntivirus.png", antivirus_log())
    write_png("AlertsDisplayed.png", alerts())
    write_png("TasksLaunched.png", tasks())
    write_png("ConfigurationChanges.png", configuration())
    size, palette, frames = loading_frames()
    write_gif("loading.gif", size, size, palette, frames, 10)
