#!/usr/bin/env python3
"""Draws the camera fixtures (a face-like and a card-like picture) and writes them as JPEG files into
tests/Fixtures/ through the system's TurboJPEG library. Deterministic: running it again gives the same
files. Usage: scripts/make-fixtures.py"""
import ctypes
import ctypes.util
import math
import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "Fixtures"))
TJPF_BGRA = 8
TJSAMP_420 = 2


def encode_jpeg(bgra, width, height, quality=85):
    lib = ctypes.CDLL(ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0")
    lib.tjInitCompress.restype = ctypes.c_void_p
    handle = lib.tjInitCompress()
    out = ctypes.POINTER(ctypes.c_ubyte)()
    size = ctypes.c_ulong(0)
    src = (ctypes.c_ubyte * len(bgra)).from_buffer_copy(bgra)
    rc = lib.tjCompress2(ctypes.c_void_p(handle), src, width, width * 4, height, TJPF_BGRA, ctypes.byref(out),
                         ctypes.byref(size), TJSAMP_420, quality, 0)
    if rc != 0:
        raise RuntimeError("tjCompress2 failed")
    data = ctypes.string_at(out, size.value)
    lib.tjFree(out)
    lib.tjDestroy(ctypes.c_void_p(handle))
    return data


class Canvas:
    def __init__(self, width, height, rgb):
        self.width, self.height = width, height
        self.px = bytearray(bytes((rgb[2], rgb[1], rgb[0], 255)) * (width * height))

    def put(self, x, y, rgb):
        i = (y * self.width + x) * 4
        self.px[i:i + 3] = bytes((rgb[2], rgb[1], rgb[0]))

    def ellipse(self, cx, cy, rx, ry, rgb):
        for y in range(max(0, int(cy - ry)), min(self.height, int(cy + ry) + 1)):
            dy = (y - cy) / ry
            if abs(dy) > 1:
                continue
            half = rx * math.sqrt(1 - dy * dy)
            for x in range(max(0, int(cx - half)), min(self.width, int(cx + half) + 1)):
                self.put(x, y, rgb)

    def rect(self, x0, y0, x1, y1, rgb, radius=0):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                dx = max(x0 + radius - x, 0, x - (x1 - 1 - radius))
                dy = max(y0 + radius - y, 0, y - (y1 - 1 - radius))
                if dx * dx + dy * dy <= radius * radius:
                    self.put(x, y, rgb)

    def gradient_background(self, top, bottom):
        for y in range(self.height):
            t = y / (self.height - 1)
            rgb = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
            row = bytes((rgb[2], rgb[1], rgb[0], 255)) * self.width
            self.px[y * self.width * 4:(y + 1) * self.width * 4] = row

    def write(self, name):
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(encode_jpeg(bytes(self.px), self.width, self.height))
        print(path)


def face(shift):
    c = Canvas(480, 640, (0, 0, 0))
    c.gradient_background((70, 90, 120), (30, 40, 60))
    cx, cy = 240 + shift, 300
    c.ellipse(240 + shift // 2, 640, 190, 170, (40, 60, 110))     # shoulders
    c.rect(205 + shift // 2, 400, 275 + shift // 2, 480, (205, 160, 130))  # neck
    c.ellipse(cx, cy - 40, 140, 170, (50, 35, 25))                 # hair
    c.ellipse(cx, cy, 120, 160, (225, 180, 150))                   # face
    for ex in (-45, 45):
        c.ellipse(cx + ex, cy - 30, 22, 12, (255, 255, 255))
        c.ellipse(cx + ex + shift // 10, cy - 30, 9, 9, (60, 40, 30))
        c.rect(cx + ex - 25, cy - 58, cx + ex + 25, cy - 50, (60, 40, 30))  # brows
    c.ellipse(cx + shift // 6, cy + 20, 10, 28, (205, 155, 125))   # nose
    c.ellipse(cx, cy + 80, 40, 12, (170, 70, 70))                  # mouth
    return c


def card():
    c = Canvas(960, 540, (0, 0, 0))
    c.gradient_background((90, 75, 60), (60, 50, 40))              # a table
    c.rect(150, 80, 810, 460, (210, 225, 240), radius=28)          # the card (ID-1 ratio)
    c.rect(150, 80, 810, 140, (40, 90, 160), radius=0)             # header band
    c.rect(190, 170, 360, 390, (180, 185, 195))                    # photo box
    c.ellipse(275, 250, 48, 60, (150, 120, 100))
    c.ellipse(275, 380, 80, 60, (90, 100, 120))
    for i, w in enumerate((360, 300, 400, 250, 330)):              # text lines
        c.rect(400, 180 + i * 40, 400 + w, 196 + i * 40, (50, 55, 70))
    for i in range(2):                                             # machine-readable zone
        for k in range(30):
            c.rect(190 + k * 20, 405 + i * 24, 204 + k * 20, 421 + i * 24, (30, 30, 30))
    return c


if __name__ == "__main__":
    face(0).write("Faces/face-0.jpg")
    face(-60).write("Faces/face-1.jpg")
    card().write("Cards/card-0.jpg")
