#!/usr/bin/env python3
"""Draws Pelquin's tray icon (a card on a reader) and writes it as main.ico.

The icon holds 16, 32 and 48 pixel images as 32-bit BMP entries, the form
every .ico reader (Windows' shell, gdk-pixbuf) takes. Run it again after a
change to the drawing: `python3 packaging/icon/make_icon.py packaging/icon/main.ico`.
"""
import struct
import sys


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y, size):
    """BGRA of the pixel centre (x, y) in a size x size image."""
    s = size / 32.0
    px, py = (x + 0.5) / s, (y + 0.5) / s  # in 32-unit design space
    # The reader: a dark teal slab at the bottom.
    if inside_rounded(px, py, 2, 19, 30, 30, 3):
        if 22 <= py <= 24 and 6 <= px <= 26:
            return (90, 200, 120, 255)  # the green "ready" strip
        return (110, 80, 20, 255)
    # The card: white with a blue stripe and a gold chip, tilted onto it.
    if inside_rounded(px, py, 6, 3, 26, 18, 2):
        if 5 <= py <= 7.5:
            return (200, 120, 30, 255)
        if 10 <= py <= 15 and 9 <= px <= 14:
            return (40, 180, 230, 255)
        if 11 <= py <= 12 and 17 <= px <= 23:
            return (160, 160, 160, 255)
        if 14 <= py <= 15 and 17 <= px <= 21:
            return (160, 160, 160, 255)
        return (250, 250, 250, 255)
    return (0, 0, 0, 0)


def bmp_entry(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # BMP rows go bottom up
        rows.append(b"".join(bytes(pixel(x, y, size)) for x in range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)  # alpha decides; the AND mask lets all through
    return header + b"".join(rows) + mask


def main(path):
    sizes = [16, 32, 48]
    images = [bmp_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "main.ico")
