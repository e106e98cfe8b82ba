#!/usr/bin/env python3
"""Draws the default skin: every bitmap the standard panel controls ask for, and the skin's fonts.

The art is drawn here, in one place, so it can be changed and drawn again:

    python3 skins/make_default_skin.py

writes
  skins/default/                  the skin folder a plug-in finds in its data folder: NAME.bmp (colours),
                                  NAME_mask.bmp (transparency in red: 0 opaque .. 255 clear), NAME.txt
                                  (frames and responses) and global.txt (font categories);
  examples/demo.skins/default/    the same bitmaps as 32-bit files for the patch text (colour already
                                  scaled by the opacity, alpha = 255 - transparency);
and rewrites the skin block at the end of examples/demo.pxt between its marker lines, so that the demo
carries the skin. Only the Python standard library is used; the output is the same on every run.

    python3 skins/make_default_skin.py --out DIR

writes the same files under DIR instead (DIR/skins/default, DIR/examples/demo.skins/default and the skin block
as DIR/examples/demo_skin.pxt), which is how the tests check that the files in the repository are its output.

The look: a dark matte panel, light grey text, and one teal accent for values, lit states and titles.
"""
import math
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIN_DIR = os.path.join(ROOT, "skins", "default")
DEMO_DIR = os.path.join(ROOT, "examples", "demo.skins", "default")
DEMO_TEXT = os.path.join(ROOT, "examples", "demo.pxt")
BEGIN_MARK = "# ---- default skin: written by skins/make_default_skin.py ----"
END_MARK = "# ---- end of the default skin ----"

# ------------------------------------------------------------------------------------------ palette

PANEL = (31, 34, 39)
PANEL_GRAIN = 3                 # +- levels of the panel's matte grain
BODY_TOP = (70, 76, 86)         # knob bodies: light from above
BODY_BOTTOM = (36, 39, 45)
RIM = (92, 99, 110)
TRACK = (52, 57, 65)            # the unlit part of a value ring
ACCENT = (64, 190, 200)         # teal: values, lit states
ACCENT_DIM = (30, 74, 80)
POINTER = (236, 240, 244)
TEXT = (200, 205, 212)
TEXT_DIM = (138, 146, 156)
LINE = (86, 94, 108)            # group box frames
METER_LOW = (64, 200, 150)
METER_MID = (230, 190, 60)
METER_HIGH = (235, 80, 70)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ------------------------------------------------------------------------------------------ canvas


class Canvas:
    """Straight-alpha RGBA floats; shapes are drawn with analytic anti-aliasing (coverage by distance)."""

    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        c = fill if fill else (0, 0, 0)
        a = 1.0 if fill else 0.0
        self.px = [[c[0], c[1], c[2], a] for _ in range(w * h)]

    def put(self, x, y, colour, cover):
        if cover <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        cover = min(1.0, cover)
        p = self.px[y * self.w + x]
        a = cover + p[3] * (1 - cover)
        if a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * cover + p[i] * p[3] * (1 - cover)) / a
        p[3] = a

    def shade(self, fn, x0=0, y0=0, x1=None, y1=None):
        """fn(x, y) -> (colour, cover) at the pixel's centre, for the pixels of a box."""
        x1 = self.w if x1 is None else x1
        y1 = self.h if y1 is None else y1
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                r = fn(x + 0.5, y + 0.5)
                if r:
                    self.put(x, y, r[0], r[1])

    def blit(self, other, dx, dy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if 0 <= x + dx < self.w and 0 <= y + dy < self.h:
                    self.px[(y + dy) * self.w + x + dx] = list(p)


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def disc(cx, cy, r):
    return lambda x, y: clamp01(r + 0.5 - math.hypot(x - cx, y - cy))


def ring(cx, cy, r0, r1):
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        return min(clamp01(r1 + 0.5 - d), clamp01(d - r0 + 0.5))
    return f


def segment(ax, ay, bx, by, width):
    def f(x, y):
        dx, dy = bx - ax, by - ay
        l2 = dx * dx + dy * dy
        k = 0 if l2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / l2))
        d = math.hypot(ax + k * dx - x, ay + k * dy - y)
        return clamp01(width / 2 + 0.5 - d)
    return f


def rounded_box(x0, y0, x1, y1, radius):
    """Coverage of a rounded rectangle spanning x0..x1, y0..y1 (pixel edges)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
        return clamp01(0.5 - outside)
    return f


def rounded_outline(x0, y0, x1, y1, radius, width=1.0):
    inner = rounded_box(x0 + width, y0 + width, x1 - width, y1 - width, max(0.0, radius - width))
    outer = rounded_box(x0, y0, x1, y1, radius)
    return lambda x, y: max(0.0, outer(x, y) - inner(x, y))


def angle_window(cx, cy, a0, a1):
    """Coverage of the directions a0..a1 (radians, clockwise from 12 o'clock), soft at its edges."""
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < 1e-6:
            return 0.0
        a = math.atan2(x - cx, -(y - cy))  # clockwise from up
        # The smallest way round to each edge.
        lo = (a - a0) % (2 * math.pi)
        span = (a1 - a0) % (2 * math.pi) if a1 - a0 < 2 * math.pi else 2 * math.pi
        if lo <= span:
            inside = min(lo, span - lo)
            return clamp01(inside * d + 0.5)
        outside = min(lo - span, 2 * math.pi - lo)
        return clamp01(0.5 - outside * d)
    return f


def fill(c, cover_fn, colour_fn, box=None):
    """Paints colour_fn(x, y) (or a colour) where cover_fn covers."""
    col = colour_fn if callable(colour_fn) else (lambda x, y: colour_fn)
    def f(x, y):
        cv = cover_fn(x, y)
        return (col(x, y), cv) if cv > 0 else None
    if box:
        c.shade(f, *box)
    else:
        c.shade(f)


# ------------------------------------------------------------------------------------------ pieces

KNOB_SWEEP = math.radians(135)  # a value knob runs from -135 to +135 degrees from 12 o'clock


def knob_frame(size, value, ring_width, body_radius):
    c = Canvas(size, size)
    cx = cy = size / 2
    outer = size / 2 - 1
    inner = outer - ring_width
    a0, a1 = -KNOB_SWEEP, KNOB_SWEEP
    av = a0 + (a1 - a0) * value
    # The value ring: its track, then the lit part up to the value.
    track = lambda x, y: ring(cx, cy, inner, outer)(x, y) * angle_window(cx, cy, a0, a1)(x, y)
    fill(c, track, TRACK)
    if value > 0.002:
        lit = lambda x, y: ring(cx, cy, inner, outer)(x, y) * angle_window(cx, cy, a0, av)(x, y)
        fill(c, lit, ACCENT)
    # The body: a soft shadow, the shaded disc, a thin rim.
    fill(c, disc(cx, cy + 1, body_radius + 0.8), (0, 0, 0), None)
    fill(c, disc(cx, cy, body_radius), lambda x, y: mix(BODY_TOP, BODY_BOTTOM, clamp01((y - (cy - body_radius)) / (2 * body_radius))))
    fill(c, ring(cx, cy, body_radius - 1, body_radius), RIM)
    # The pointer, from near the centre to near the edge of the body.
    dx, dy = math.sin(av), -math.cos(av)
    fill(c, segment(cx + dx * body_radius * 0.35, cy + dy * body_radius * 0.35, cx + dx * (body_radius - 2.2),
                    cy + dy * (body_radius - 2.2), max(1.6, body_radius / 6)), POINTER)
    return c


def switch_frame(size, angle):
    """A rotary switch pointing at `angle` (radians clockwise from 3 o'clock)."""
    c = Canvas(size, size)
    cx = cy = size / 2
    r = size / 2 - 1
    body = r - 4
    fill(c, disc(cx, cy + 1, body + 1), (0, 0, 0))
    fill(c, disc(cx, cy, body), lambda x, y: mix(BODY_TOP, BODY_BOTTOM, clamp01((y - (cy - body)) / (2 * body))))
    fill(c, ring(cx, cy, body - 1, body), RIM)
    dx, dy = math.cos(angle), math.sin(angle)
    fill(c, segment(cx - dx * body * 0.3, cy - dy * body * 0.3, cx + dx * (r - 0.5), cy + dy * (r - 0.5), 3.2), ACCENT)
    fill(c, disc(cx + dx * (r - 1.5), cy + dy * (r - 1.5), 1.6), POINTER)
    return c


def button_frame(size, on):
    c = Canvas(size, size)
    r = max(2.0, size / 5)
    fill(c, rounded_box(1, 2, size - 1, size, r), (0, 0, 0))
    face_top, face_bottom = (mix(BODY_TOP, ACCENT, 0.25), BODY_BOTTOM) if on else (BODY_TOP, BODY_BOTTOM)
    fill(c, rounded_box(1, 1, size - 1, size - 1, r),
         lambda x, y: mix(face_top, face_bottom, clamp01((y - 1) / (size - 2))))
    fill(c, rounded_outline(1, 1, size - 1, size - 1, r), ACCENT if on else RIM)
    # A light in the middle: lit teal when on, a dark dot when off.
    lr = max(1.5, size / 7)
    if on:
        fill(c, disc(size / 2, size / 2, lr * 2.2), lambda x, y: ACCENT, None)
        glow = Canvas(size, size)
        c.shade(lambda x, y: (ACCENT, 0.35 * clamp01(1 - math.hypot(x - size / 2, y - size / 2) / (lr * 3))))
        fill(c, disc(size / 2, size / 2, lr), POINTER)
    else:
        fill(c, disc(size / 2, size / 2, lr), ACCENT_DIM)
    return c


def led_frame(size, on):
    c = Canvas(size, size)
    cx = cy = size / 2
    r = size / 2 - 2
    if on:
        c.shade(lambda x, y: (ACCENT, 0.55 * clamp01(1 - math.hypot(x - cx, y - cy) / (size / 2))))
        fill(c, disc(cx, cy, r), ACCENT)
        fill(c, disc(cx - r * 0.3, cy - r * 0.3, r * 0.35), POINTER)
    else:
        fill(c, disc(cx, cy, r), ACCENT_DIM)
        fill(c, ring(cx, cy, r - 1, r), (20, 40, 44))
    return c


def arrow_frame(size, direction, pressed):
    """A small button with a triangle; direction 'left', 'right' or 'down'."""
    c = button_frame(size, False)
    if pressed:
        fill(c, rounded_box(1, 1, size - 1, size - 1, max(2.0, size / 5)), mix(BODY_TOP, ACCENT, 0.45))
    h = size * 0.22
    cx, cy = size / 2, size / 2
    if direction == "left":
        tri = [(cx + h * 0.7, cy - h), (cx + h * 0.7, cy + h), (cx - h * 0.8, cy)]
    elif direction == "right":
        tri = [(cx - h * 0.7, cy - h), (cx - h * 0.7, cy + h), (cx + h * 0.8, cy)]
    else:
        tri = [(cx - h, cy - h * 0.6), (cx + h, cy - h * 0.6), (cx, cy + h * 0.8)]
    fill(c, triangle(tri), POINTER if pressed else TEXT)
    return c


def triangle(pts):
    (x0, y0), (x1, y1), (x2, y2) = pts
    def edge(ax, ay, bx, by, x, y):
        l = math.hypot(bx - ax, by - ay)
        return ((x - ax) * (by - ay) - (y - ay) * (bx - ax)) / l
    sign = 1 if edge(x0, y0, x1, y1, x2, y2) > 0 else -1
    def f(x, y):
        d = min(sign * edge(x0, y0, x1, y1, x, y), sign * edge(x1, y1, x2, y2, x, y), sign * edge(x2, y2, x0, y0, x, y))
        return clamp01(d + 0.5)
    return f


# ------------------------------------------------------------------------------------------ bitmaps


def strip(frames):
    """Frames stacked top to bottom into one bitmap."""
    w = frames[0].w
    out = Canvas(w, sum(f.h for f in frames))
    y = 0
    for f in frames:
        out.blit(f, 0, y)
        y += f.h
    return out


def knob(size, ring_width, body_radius, frames=64):
    return strip([knob_frame(size, k / (frames - 1), ring_width, body_radius) for k in range(frames)])


def switch(size, frames=72):
    return strip([switch_frame(size, 2 * math.pi * k / frames) for k in range(frames)])


def hslider():
    # The groove (100 x 20) and the handle (12 x 18) beside it.
    c = Canvas(112, 20)
    fill(c, rounded_box(4, 8, 96, 12, 2), (14, 16, 19))
    fill(c, rounded_outline(4, 8, 96, 12, 2), TRACK)
    for k in range(11):
        x = 6 + k * 88 / 10
        fill(c, segment(x, 15, x, 17.5, 1.0), TEXT_DIM if k % 5 == 0 else TRACK)
    fill(c, rounded_box(100, 1, 112, 19, 3), lambda x, y: mix(BODY_TOP, BODY_BOTTOM, clamp01((y - 1) / 18)))
    fill(c, rounded_outline(100, 1, 112, 19, 3), RIM)
    fill(c, segment(106, 5, 106, 15, 2.0), ACCENT)
    return c


def vslider():
    c = Canvas(20, 112)
    fill(c, rounded_box(8, 4, 12, 96, 2), (14, 16, 19))
    fill(c, rounded_outline(8, 4, 12, 96, 2), TRACK)
    for k in range(11):
        y = 6 + k * 88 / 10
        fill(c, segment(15, y, 17.5, y, 1.0), TEXT_DIM if k % 5 == 0 else TRACK)
    fill(c, rounded_box(1, 100, 19, 112, 3), lambda x, y: mix(BODY_TOP, BODY_BOTTOM, clamp01((y - 100) / 12)))
    fill(c, rounded_outline(1, 100, 19, 112, 3), RIM)
    fill(c, segment(5, 106, 15, 106, 2.0), ACCENT)
    return c


def bar_graph():
    """Lit frame over unlit frame, 12 x 100 each: ten segments of 10 pixels (8 lit, 2 gap)."""
    frames = []
    for lit in (True, False):
        c = Canvas(12, 100)
        for s in range(10):
            top = 100 - (s + 1) * 10 + 1
            colour = METER_LOW if s < 7 else METER_MID if s < 9 else METER_HIGH
            if not lit:
                colour = mix(colour, PANEL, 0.78)
            fill(c, rounded_box(1, top, 11, top + 8, 1.5), colour)
        frames.append(c)
    return strip(frames)


def background():
    """A matte panel tile with a fixed grain."""
    c = Canvas(64, 64, PANEL)
    seed = 0x2F6B
    for i in range(64 * 64):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        g = ((seed >> 16) % (2 * PANEL_GRAIN + 1)) - PANEL_GRAIN
        p = c.px[i]
        for k in range(3):
            p[k] = max(0, min(255, PANEL[k] + g))
    return c


def lines():
    """The group box frame: an 11 x 11 first frame (rounded corners), the edge strips beside and below it."""
    f, q = 11, 5
    c = Canvas(2 * f, 2 * f)
    fill(c, rounded_outline(1.5, 1.5, f - 1.5, f - 1.5, 4, 1.0), LINE, (0, 0, f, f))
    # Left and right edges beside the frame (their line where the corners' lines run), top and bottom below it.
    off = 2  # the line's column inside a quadrant, as the corners draw it
    fill(c, segment(f + off, -1, f + off, f + 1, 1.0), LINE, (f, 0, f + q, f))
    fill(c, segment(f + q + 1 + (q - 1 - off), -1, f + q + 1 + (q - 1 - off), f + 1, 1.0), LINE, (f + q + 1, 0, 2 * f, f))
    fill(c, segment(-1, f + off, f + 1, f + off, 1.0), LINE, (0, f, f, f + q))
    fill(c, segment(-1, f + q + 1 + (q - 1 - off), f + 1, f + q + 1 + (q - 1 - off), 1.0), LINE, (0, f + q + 1, f, 2 * f))
    return c


# name: (canvas, description lines, pxt fields)
def bitmaps():
    def two(fn):
        return strip([fn(False), fn(True)])
    table = [
        ("knob_med", knob(40, 3.2, 12.5), ["type knob", "frame_size 40 40", "mouse_response rotary"],
         dict(kind=1, response=3, frame=(40, 40))),
        ("knob_sm", knob(26, 2.2, 8), ["type knob", "frame_size 26 26", "mouse_response rotary"],
         dict(kind=1, response=3, frame=(26, 26))),
        ("switch_rotary", switch(36), ["type knob", "frame_size 36 36", "mouse_response rotary"],
         dict(kind=1, response=3, frame=(36, 36))),
        ("button", two(lambda on: button_frame(24, on)), ["type animated", "frame_size 24 24", "mouse_response click"],
         dict(kind=1, response=2, frame=(24, 24))),
        ("button_sm", two(lambda on: button_frame(16, on)), ["type animated", "frame_size 16 16", "mouse_response click"],
         dict(kind=1, response=2, frame=(16, 16))),
        ("led", two(lambda on: led_frame(12, on)), ["type animated", "frame_size 12 12", "mouse_response click"],
         dict(kind=1, response=2, frame=(12, 12))),
        ("arrow_left", two(lambda p: arrow_frame(14, "left", p)), ["type animated", "frame_size 14 14", "mouse_response click"],
         dict(kind=1, response=2, frame=(14, 14))),
        ("arrow_right", two(lambda p: arrow_frame(14, "right", p)),
         ["type animated", "frame_size 14 14", "mouse_response click"], dict(kind=1, response=2, frame=(14, 14))),
        ("drop_down", two(lambda p: arrow_frame(14, "down", p)), ["type animated", "frame_size 14 14", "mouse_response click"],
         dict(kind=1, response=2, frame=(14, 14))),
        ("hslider_med", hslider(),
         ["type slider", "frame_size 100 20", "orientation horizontal", "handle_rect 100 1 112 19", "handle_range 0 88"],
         dict(kind=0, response=1, frame=(100, 20), handle_rect=(100, 1, 112, 19), handle=(0, 88))),
        ("vslider_med", vslider(),
         ["type slider", "frame_size 20 100", "orientation vertical", "handle_rect 1 100 19 112", "handle_range 0 88"],
         dict(kind=0, response=0, frame=(20, 100), handle_rect=(1, 100, 19, 112), handle=(0, 88))),
        ("bar_graph1", bar_graph(), ["type bargraph", "frame_size 12 100", "segment 1 10", "segment_count 9"],
         dict(kind=3, response=0, frame=(12, 100), handle=(1, 10), segments=9)),
        ("lines", lines(), ["frame_size 11 11", "segment_count 3"], dict(kind=1, response=0, frame=(11, 11), segments=3)),
        ("background", background(), ["tiled true"], dict(kind=1, response=0, frame=(64, 64))),
    ]
    return table


# Font categories: (category, face, size, colour as web RGB).
FONTS = [
    ("control_label", "DejaVu Sans", 11, TEXT),
    ("control_edit", "DejaVu Sans", 11, (170, 232, 238)),
    ("panel_group", "DejaVu Sans", 11, ACCENT),
    ("selector_text", "DejaVu Sans", 11, TEXT),
    ("switch_label", "DejaVu Sans", 9, TEXT_DIM),
    ("tabbox", "DejaVu Sans", 11, TEXT),
    ("tty", "DejaVu Sans Mono", 11, (120, 220, 140)),
]


def colorref(rgb):
    r, g, b = (int(round(v)) for v in rgb)
    return r | (g << 8) | (b << 16)


# ------------------------------------------------------------------------------------------ files


def entries(c):
    """Per pixel: (stored colour = colour x (256 - t) / 256, t) with t = 255 - alpha."""
    out = []
    for p in c.px:
        t = 255 - int(round(clamp01(p[3]) * 255))
        col = tuple(max(0, min(255, int(round(v)))) for v in p[:3])
        out.append((col, t))
    return out


def bmp24(w, h, rows):
    """rows[y][x] = (r, g, b), top row first; written bottom-up."""
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for (r, g, b) in rows[y]:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def bmp8_grey(w, h, rows):
    """rows[y][x] = a grey level, top row first: an 8-bit file with a grey palette (for masks)."""
    stride = (w + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray(rows[y])
        line += bytes(stride - len(line))
        data += line
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    return header + info + palette + data


def bmp32_alpha(w, h, pixels):
    """pixels[i] = (stored colour, t), rows top first: a top-down 32-bit file with an alpha bit field."""
    data = bytearray()
    for (col, t) in pixels:
        data += bytes((col[2], col[1], col[0], 255 - t))
    header = struct.pack("<2sIHHI", b"BM", 14 + 108 + len(data), 0, 0, 14 + 108)
    info = struct.pack("<IiiHHIIiiII", 108, w, -h, 1, 32, 3, len(data), 2835, 2835, 0, 0)
    masks = struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    colour_space = struct.pack("<I", 0x73524742) + bytes(48)
    return header + info + masks + colour_space + data


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    global SKIN_DIR, DEMO_DIR
    out = None
    if len(sys.argv) == 3 and sys.argv[1] == "--out":
        out = sys.argv[2]
        SKIN_DIR = os.path.join(out, "skins", "default")
        DEMO_DIR = os.path.join(out, "examples", "demo.skins", "default")
    elif len(sys.argv) != 1:
        sys.stderr.write("usage: make_default_skin.py [--out DIR]\n")
        return 2
    os.makedirs(SKIN_DIR, exist_ok=True)
    pxt_lines = [BEGIN_MARK, 'skin "default" {']
    for name, canvas, description, fields in bitmaps():
        w, h = canvas.w, canvas.h
        px = entries(canvas)
        opaque = all(t == 0 for _, t in px)
        # The skin folder: the colours as they are (not scaled) and the mask's transparency.
        straight = []
        for p in canvas.px:
            straight.append(tuple(max(0, min(255, int(round(v)))) for v in p[:3]))
        rows = [straight[y * w:(y + 1) * w] for y in range(h)]
        write(os.path.join(SKIN_DIR, name + ".bmp"), bmp24(w, h, rows))
        if not opaque:
            mrows = [[t for _, t in px[y * w:(y + 1) * w]] for y in range(h)]
            write(os.path.join(SKIN_DIR, name + "_mask.bmp"), bmp8_grey(w, h, mrows))
        with open(os.path.join(SKIN_DIR, name + ".txt"), "w") as f:
            f.write("; drawn by skins/make_default_skin.py\n" + "\n".join(description) + "\n")
        # The patch text's form: colours scaled by the opacity exactly as loading a mask scales them.
        stored = []
        for (col, t), s in zip(px, straight):
            stored.append((tuple(v * (256 - t) // 256 for v in s), t))
        write(os.path.join(DEMO_DIR, name + ".bmp"), bmp32_alpha(w, h, stored))
        fw, fh = fields["frame"]
        body = ["transparency " + ("no" if opaque else "yes")]
        body.append("segments %d; response %d; kind %d" % (fields.get("segments", 5), fields["response"], fields["kind"]))
        if "handle" in fields:
            body.append("handle-start %d; handle-range %d" % fields["handle"])
        if "handle_rect" in fields:
            body.append("handle-rect %d %d %d %d" % fields["handle_rect"])
        body.append("frame-size %d %d; last-frame %d" % (fw, fh, h // fh - 1))
        pxt_lines.append('  bitmap "%s" demo.skins/default/%s.bmp {' % (name, name))
        pxt_lines += ["    " + b for b in body]
        pxt_lines.append("  }")
    with open(os.path.join(SKIN_DIR, "global.txt"), "w") as f:
        f.write("; The default skin's fonts, written by skins/make_default_skin.py.\n")
        f.write("; font-color takes #BBGGRR (the digits are read as one number, blue highest).\n")
        for cat, face, size, rgb in FONTS:
            ref = colorref(rgb)
            f.write('FONT_CATEGORY %s\n  font-family "%s", Arial\n  font-size %d\n  font-color #%06X\n' % (cat, face, size, ref))
    for cat, face, size, rgb in FONTS:
        pxt_lines.append('  font "%s" "%s" %d %d' % (cat, face, size, colorref(rgb)))
    pxt_lines += ["}", END_MARK]
    block = "\n".join(pxt_lines) + "\n"
    if out:
        write(os.path.join(out, "examples", "demo_skin.pxt"), block.encode())
        return 0
    with open(DEMO_TEXT) as f:
        text = f.read()
    if BEGIN_MARK in text:
        start = text.index(BEGIN_MARK)
        end = text.index(END_MARK) + len(END_MARK) + 1
        text = text[:start] + block + text[end:]
    else:
        text = text.rstrip("\n") + "\n\n" + block
    with open(DEMO_TEXT, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
