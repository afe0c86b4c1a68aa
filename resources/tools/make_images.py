#!/usr/bin/python3
"""Regenerates the report images under resources/graphic.

Needs Pillow (Debian package python3-pil). Usage, from the repository root:
    /usr/bin/python3 resources/tools/make_images.py
Every image is drawn here; the output is deterministic, so running it again
changes nothing unless this script changes.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)
WEB = os.path.join(RESOURCES, "graphic", "Web")
REP = os.path.join(RESOURCES, "graphic", "RepEngineReport")

SIZE = 16          # icon size in pixels
SCALE = 8          # icons are drawn this much larger, then reduced (anti-aliasing)
MATTE = (255, 255, 255)  # colour the soft edges are blended against


def save_gif_icon(img_rgba, path):
    """Flattens a RGBA icon into a GIF with one transparent colour.

    GIF has no partial transparency: pixels below half coverage become fully
    transparent, the others are blended over a white matte, which reads well
    on the light report backgrounds.
    """
    small = img_rgba.resize((SIZE, SIZE), Image.LANCZOS)
    key = (255, 0, 255)
    out = Image.new("RGB", (SIZE, SIZE), key)
    px_in = small.load()
    px_out = out.load()
    for y in range(SIZE):
        for x in range(SIZE):
            r, g, b, a = px_in[x, y]
            if a < 128:
                continue
            t = a / 255.0
            px_out[x, y] = tuple(int(round(c * t + m * (1 - t)))
                                 for c, m in zip((r, g, b), MATTE))
    pal = out.quantize(colors=63, method=Image.MEDIANCUT, dither=Image.NONE)
    # Find the palette index of the key colour to mark it transparent.
    palette = pal.getpalette()[: 3 * 64]
    trans = None
    for i in range(len(palette) // 3):
        if tuple(palette[3 * i: 3 * i + 3]) == key:
            trans = i
    if trans is None:  # no transparent pixel at all
        pal.save(path, "GIF")
    else:
        pal.save(path, "GIF", transparency=trans)


def canvas():
    big = SIZE * SCALE
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img), big


def disc(draw, big, fill, outline):
    m = SCALE // 2
    draw.ellipse((m, m, big - m - 1, big - m - 1), fill=outline)
    w = SCALE
    draw.ellipse((m + w, m + w, big - m - w - 1, big - m - w - 1), fill=fill)


def icon_success(path):
    img, d, big = canvas()
    disc(d, big, (46, 160, 67, 255), (22, 110, 40, 255))
    s = SCALE
    d.line([(4.2 * s, 8.4 * s), (6.8 * s, 11.0 * s), (11.8 * s, 5.2 * s)],
           fill=(255, 255, 255, 255), width=int(2.2 * s), joint="curve")
    save_gif_icon(img, path)


def icon_error(path):
    img, d, big = canvas()
    disc(d, big, (214, 40, 40, 255), (150, 20, 20, 255))
    s = SCALE
    w = int(2.2 * s)
    d.line([(5.0 * s, 5.0 * s), (11.0 * s, 11.0 * s)], fill=(255, 255, 255, 255), width=w)
    d.line([(11.0 * s, 5.0 * s), (5.0 * s, 11.0 * s)], fill=(255, 255, 255, 255), width=w)
    save_gif_icon(img, path)


def icon_warning(path):
    img, d, big = canvas()
    s = SCALE
    outer = [(8.0 * s, 0.6 * s), (15.6 * s, 14.8 * s), (0.4 * s, 14.8 * s)]
    inner = [(8.0 * s, 2.8 * s), (14.0 * s, 13.9 * s), (2.0 * s, 13.9 * s)]
    d.polygon(outer, fill=(160, 110, 0, 255))
    d.polygon(inner, fill=(255, 200, 30, 255))
    d.line([(8.0 * s, 5.6 * s), (8.0 * s, 10.0 * s)], fill=(40, 30, 0, 255), width=int(1.9 * s))
    d.ellipse((7.0 * s, 11.0 * s, 9.0 * s, 13.0 * s), fill=(40, 30, 0, 255))
    save_gif_icon(img, path)


def icon_process(path):
    img, d, big = canvas()
    s = SCALE
    cx = cy = big / 2.0
    # A gear: eight teeth around a blue wheel, a clock face in its middle.
    teeth = 8
    r_out, r_in = 7.8 * s, 6.0 * s
    pts = []
    for i in range(teeth * 4):
        ang = 2 * math.pi * i / (teeth * 4)
        r = r_out if (i % 4) in (1, 2) else r_in
        pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
    d.polygon(pts, fill=(30, 90, 180, 255))
    d.ellipse((cx - 4.4 * s, cy - 4.4 * s, cx + 4.4 * s, cy + 4.4 * s), fill=(255, 255, 255, 255))
    d.ellipse((cx - 3.4 * s, cy - 3.4 * s, cx + 3.4 * s, cy + 3.4 * s), fill=(210, 228, 250, 255))
    w = int(1.3 * s)
    d.line([(cx, cy), (cx, cy - 2.8 * s)], fill=(20, 60, 140, 255), width=w)
    d.line([(cx, cy), (cx + 2.2 * s, cy + 0.8 * s)], fill=(20, 60, 140, 255), width=w)
    save_gif_icon(img, path)


def box_sign(path, plus):
    """9x9 box with a plus or minus sign, drawn pixel by pixel."""
    n = 9
    img = Image.new("RGB", (n, n), (255, 255, 255))
    px = img.load()
    border = (110, 120, 135)
    sign = (20, 40, 80)
    for i in range(n):
        px[i, 0] = px[i, n - 1] = px[0, i] = px[n - 1, i] = border
    for x in range(2, n - 2):
        px[x, n // 2] = sign
    if plus:
        for y in range(2, n - 2):
            px[n // 2, y] = sign
    img.convert("P", palette=Image.ADAPTIVE, colors=4).save(path, "GIF")


def background(path):
    """Pale cream tile with a faint diagonal weave; tiles without seams."""
    n = 96
    img = Image.new("RGB", (n, n))
    px = img.load()
    for y in range(n):
        for x in range(n):
            v = 0.5 + 0.5 * math.sin(2 * math.pi * (x + y) / n) * math.sin(2 * math.pi * (x - y) / n)
            px[x, y] = (int(253 - 4 * v), int(253 - 3 * v), int(244 - 6 * v))
    img.save(path, "JPEG", quality=92)


def banner(path):
    """1600x80 blue band, dark enough for white text. Its left and right edges
    match, so a page that tiles it across a wide window shows no seam."""
    w, h = 1600, 80
    img = Image.new("RGB", (w, h))
    px = img.load()
    c0 = (10, 45, 110)
    c1 = (45, 110, 190)
    for y in range(h):
        vert = 1.0 - 0.25 * abs(y - h / 2) / (h / 2)
        for x in range(w):
            phase = 2 * math.pi * x / w
            t = 0.5 - 0.5 * math.cos(phase)
            wave = 0.5 + 0.5 * math.sin(5 * phase + y / 25.0)
            base = [c0[i] + (c1[i] - c0[i]) * t for i in range(3)]
            px[x, y] = tuple(min(255, int(b * vert + 14 * wave)) for b in base)
    img.save(path, "JPEG", quality=90)


def main():
    os.makedirs(WEB, exist_ok=True)
    os.makedirs(REP, exist_ok=True)
    icon_success(os.path.join(WEB, "Infra_Icon_Success.gif"))
    icon_error(os.path.join(WEB, "Infra_Icon_Error.gif"))
    icon_warning(os.path.join(WEB, "Infra_Icon_Warning.gif"))
    icon_process(os.path.join(WEB, "Infra_Icon_Process.gif"))
    background(os.path.join(WEB, "Tessal_TzBackGround.jpg"))
    banner(os.path.join(WEB, "Tessal_TzBanner.jpg"))
    box_sign(os.path.join(REP, "Plus.gif"), True)
    box_sign(os.path.join(REP, "Minus.gif"), False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
