#!/usr/bin/env python3
"""Draw the built-in pictures of 青岚鸽文件备份软件 into resources/images/, and the
application icon at the sizes of the hicolor icon theme into resources/hicolor/.

Standard library only: a small coverage rasteriser (4 x 4 samples per pixel for
anti-aliasing) and a minimal PNG writer. The output is deterministic, so running
the script again leaves the committed files unchanged.

Usage: python3 scripts/make_icons.py [resources folder]
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # samples per pixel along each axis
OFFSETS = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]

TEAL = "#16a085"


# Shapes work in pixel coordinates, y pointing down; pixel (i, j) covers [i, i+1) x [j, j+1).
# Each shape has a bounding box (x0, y0, x1, y1) and an inside test.

class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r2 = cx, cy, r * r
        self.bbox = (cx - r, cy - r, cx + r, cy + r)

    def contains(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return dx * dx + dy * dy <= self.r2


class RoundRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r
        self.bbox = (x0, y0, x1, y1)

    def contains(self, x, y):
        if not (self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1):
            return False
        r = self.r
        dx = max(self.x0 + r - x, 0.0, x - (self.x1 - r))
        dy = max(self.y0 + r - y, 0.0, y - (self.y1 - r))
        return dx * dx + dy * dy <= r * r


class Polygon:
    """Even-odd filled polygon."""

    def __init__(self, points):
        self.points = list(points)
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        self.bbox = (min(xs), min(ys), max(xs), max(ys))

    def contains(self, x, y):
        inside = False
        pts = self.points
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside


class Stroke:
    """Straight line of the given width with round caps."""

    def __init__(self, ax, ay, bx, by, width):
        self.ax, self.ay, self.bx, self.by = ax, ay, bx, by
        self.h = width / 2.0
        self.dx, self.dy = bx - ax, by - ay
        self.len2 = self.dx * self.dx + self.dy * self.dy
        h = self.h
        self.bbox = (min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h)

    def contains(self, x, y):
        px, py = x - self.ax, y - self.ay
        t = 0.0 if self.len2 == 0 else max(0.0, min(1.0, (px * self.dx + py * self.dy) / self.len2))
        ex, ey = px - t * self.dx, py - t * self.dy
        return ex * ex + ey * ey <= self.h * self.h


class Arc:
    """Ring sector between two radii. Angles in degrees, counter-clockwise from +x as seen
    on screen (0 = right, 90 = up); the sector runs from start counter-clockwise by sweep."""

    def __init__(self, cx, cy, r_in, r_out, start, sweep):
        self.cx, self.cy = cx, cy
        self.rin2, self.rout2 = r_in * r_in, r_out * r_out
        self.start, self.sweep = start, sweep
        self.bbox = (cx - r_out, cy - r_out, cx + r_out, cy + r_out)

    def contains(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        d2 = dx * dx + dy * dy
        if d2 < self.rin2 or d2 > self.rout2:
            return False
        a = math.degrees(math.atan2(-dy, dx))
        return (a - self.start) % 360.0 <= self.sweep


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes
        self.bbox = (min(s.bbox[0] for s in shapes), min(s.bbox[1] for s in shapes),
                     max(s.bbox[2] for s in shapes), max(s.bbox[3] for s in shapes))

    def contains(self, x, y):
        for s in self.shapes:
            b = s.bbox
            if b[0] <= x <= b[2] and b[1] <= y <= b[3] and s.contains(x, y):
                return True
        return False


class Difference:
    def __init__(self, shape, hole):
        self.shape, self.hole = shape, hole
        self.bbox = shape.bbox

    def contains(self, x, y):
        return self.shape.contains(x, y) and not self.hole.contains(x, y)


class Intersection:
    def __init__(self, a, b):
        self.a, self.b = a, b
        self.bbox = (max(a.bbox[0], b.bbox[0]), max(a.bbox[1], b.bbox[1]),
                     min(a.bbox[2], b.bbox[2]), min(a.bbox[3], b.bbox[3]))

    def contains(self, x, y):
        return self.a.contains(x, y) and self.b.contains(x, y)


class Rotated:
    """A shape turned by angle degrees (counter-clockwise on screen) about (cx, cy)."""

    def __init__(self, shape, angle, cx, cy):
        self.shape, self.cx, self.cy = shape, cx, cy
        a = math.radians(angle)
        self.c, self.s = math.cos(a), math.sin(a)
        x0, y0, x1, y1 = shape.bbox
        corners = [self._forward(px, py) for px, py in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]
        self.bbox = (min(p[0] for p in corners), min(p[1] for p in corners),
                     max(p[0] for p in corners), max(p[1] for p in corners))

    def _forward(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        # y points down, so a counter-clockwise turn on screen uses -angle in these axes.
        return (self.cx + dx * self.c + dy * self.s, self.cy - dx * self.s + dy * self.c)

    def contains(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return self.shape.contains(self.cx + dx * self.c - dy * self.s,
                                   self.cy + dx * self.s + dy * self.c)


def polar(cx, cy, r, angle):
    """Point at radius r and angle degrees (counter-clockwise on screen) around (cx, cy)."""
    a = math.radians(angle)
    return (cx + r * math.cos(a), cy - r * math.sin(a))


# Colours are "#rrggbb" or "#rrggbbaa"; a fill may also be a vertical gradient.

def rgba(colour):
    c = colour.lstrip("#")
    vals = [int(c[i:i + 2], 16) / 255.0 for i in range(0, len(c), 2)]
    return tuple(vals) if len(vals) == 4 else tuple(vals) + (1.0,)


class Gradient:
    """Vertical linear gradient from top colour at y0 to bottom colour at y1."""

    def __init__(self, y0, top, y1, bottom):
        self.y0, self.y1 = y0, y1
        self.top, self.bottom = rgba(top), rgba(bottom)

    def at(self, y):
        t = max(0.0, min(1.0, (y - self.y0) / (self.y1 - self.y0)))
        return tuple(a + (b - a) * t for a, b in zip(self.top, self.bottom))


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # straight alpha

    def fill(self, shape, paint):
        flat = None if isinstance(paint, Gradient) else rgba(paint)
        x0, y0, x1, y1 = shape.bbox
        full = SAMPLES * SAMPLES
        for py in range(max(0, int(math.floor(y0))), min(self.h, int(math.ceil(y1)) + 1)):
            colour = flat or paint.at(py + 0.5)
            for px in range(max(0, int(math.floor(x0))), min(self.w, int(math.ceil(x1)) + 1)):
                hits = 0
                for oy in OFFSETS:
                    for ox in OFFSETS:
                        if shape.contains(px + ox, py + oy):
                            hits += 1
                if hits:
                    self._blend(py * self.w + px, colour, hits / full)

    def _blend(self, index, colour, coverage):
        dst = self.px[index]
        sa = colour[3] * coverage
        da = dst[3]
        out_a = sa + da * (1.0 - sa)
        if out_a <= 0.0:
            return
        for k in range(3):
            dst[k] = (colour[k] * sa + dst[k] * da * (1.0 - sa)) / out_a
        dst[3] = out_a

    def png(self):
        def byte(v):
            return max(0, min(255, int(v * 255.0 + 0.5)))

        raw = bytearray()
        for y in range(self.h):
            raw.append(0)  # filter type: none
            for p in self.px[y * self.w:(y + 1) * self.w]:
                if p[3] <= 0.0:
                    raw.extend(b"\0\0\0\0")  # fully transparent pixels carry no stray colour
                else:
                    raw.extend(bytes((byte(p[0]), byte(p[1]), byte(p[2]), byte(p[3]))))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- pictures

def folder_with_sync(canvas, ox, oy, s, folder_colour, arrow_colour):
    """White folder carrying a circular arrow, laid out in a 64 x 64 box scaled by s at (ox, oy)."""
    def p(v):
        return v * s

    folder = Union(RoundRect(ox + p(12), oy + p(15), ox + p(29), oy + p(26), p(3)),
                   RoundRect(ox + p(12), oy + p(19), ox + p(52), oy + p(49), p(4)))
    canvas.fill(folder, folder_colour)

    cx, cy = ox + p(32), oy + p(35.5)
    r_in, r_out = p(5.6), p(10.0)
    end = 25.0  # the arrow travels counter-clockwise and ends here, pointing into the gap
    ring = Arc(cx, cy, r_in, r_out, 85.0, 360.0 - 85.0 + end)
    mid = (r_in + r_out) / 2.0
    bx, by = polar(cx, cy, mid, end)
    tx, ty = -math.sin(math.radians(end)), -math.cos(math.radians(end))  # screen tangent
    nx, ny = math.cos(math.radians(end)), -math.sin(math.radians(end))  # outward normal
    half = p(6.2)
    head = Polygon([(bx - nx * half, by - ny * half),
                    (bx + nx * half, by + ny * half),
                    (bx + tx * p(7.5), by + ty * p(7.5))])
    canvas.fill(Union(ring, head), arrow_colour)


def app_icon(size=64):
    """The application icon, drawn on a 64 x 64 layout scaled to size."""
    s = size / 64.0
    c = Canvas(size, size)
    c.fill(RoundRect(2 * s, 2 * s, 62 * s, 62 * s, 13 * s), Gradient(2 * s, "#1fb496", 62 * s, "#12876f"))
    folder_with_sync(c, 0, 0, s, "#ffffff", TEAL)
    return c


def dev_icon():
    c = Canvas(64, 64)
    tile = RoundRect(2, 2, 62, 62, 13)
    c.fill(tile, Gradient(2, "#f39c12", 62, "#d35400"))
    folder_with_sync(c, 6.5, -4.0, 0.8, "#ffffff", "#e67e22")
    c.fill(Intersection(tile, RoundRect(0, 43, 64, 64, 0)), "#2c3e50")
    # "DEV" drawn with strokes: letters 8 wide, 11 tall, 3.5 apart.
    w, top, bottom = 2.4, 47.5, 58.0
    mid = (top + bottom) / 2.0
    d0, e0, v0 = 16.0, 28.5, 39.5
    r = (bottom - top) / 2.0
    letter_d = Union(Stroke(d0, top, d0, bottom, w),
                     Stroke(d0, top, d0 + 3.0, top, w),
                     Stroke(d0, bottom, d0 + 3.0, bottom, w),
                     Arc(d0 + 3.0, mid, r - w / 2.0, r + w / 2.0, -90.0, 180.0))
    letter_e = Union(Stroke(e0, top, e0, bottom, w),
                     Stroke(e0, top, e0 + 7.0, top, w),
                     Stroke(e0, mid, e0 + 5.5, mid, w),
                     Stroke(e0, bottom, e0 + 7.0, bottom, w))
    letter_v = Union(Stroke(v0, top, v0 + 4.25, bottom, w),
                     Stroke(v0 + 8.5, top, v0 + 4.25, bottom, w))
    c.fill(Union(letter_d, letter_e, letter_v), "#ffffff")
    return c


def new_task_icon():
    c = Canvas(200, 200)
    c.fill(Union(RoundRect(14, 30, 86, 70, 12), RoundRect(14, 44, 186, 120, 14)), "#117a65")
    c.fill(RoundRect(14, 62, 186, 172, 14), Gradient(62, "#1fb496", 172, "#138d75"))
    cx, cy, arm, half = 100.0, 117.0, 36.0, 10.0
    c.fill(Union(RoundRect(cx - half, cy - arm, cx + half, cy + arm, 4),
                 RoundRect(cx - arm, cy - half, cx + arm, cy + half, 4)), "#ffffff")
    return c


def settings_icon():
    c = Canvas(200, 200)
    cx, cy, teeth = 100.0, 100.0, 8
    tooth = Polygon([(cx - 21, cy - 56), (cx + 21, cy - 56), (cx + 11, cy - 89), (cx - 11, cy - 89)])
    parts = [Circle(cx, cy, 63)]
    parts += [Rotated(tooth, i * 360.0 / teeth, cx, cy) for i in range(teeth)]
    gear = Difference(Union(*parts), Circle(cx, cy, 27))
    c.fill(gear, Gradient(10, "#6f8294", 190, "#485868"))
    return c


def badge(colour):
    c = Canvas(50, 50)
    c.fill(Circle(25, 25, 24), colour)
    return c


def success_icon():
    c = badge("#27ae60")
    c.fill(Union(Stroke(14.0, 26.0, 21.5, 33.5, 5.0), Stroke(21.5, 33.5, 36.0, 17.5, 5.0)), "#ffffff")
    return c


def fail_icon():
    c = badge("#e74c3c")
    c.fill(Union(Stroke(17, 17, 33, 33, 5.0), Stroke(33, 17, 17, 33, 5.0)), "#ffffff")
    return c


def information_icon():
    c = badge("#3498db")
    c.fill(Union(Circle(25, 14.5, 3.3), RoundRect(22.4, 21.0, 27.6, 38.5, 1.5)), "#ffffff")
    return c


def question_icon():
    c = badge("#f39c12")
    cx, cy, r, w = 25.0, 19.0, 6.5, 5.0
    start = 165.0  # left end of the hook; the arc runs over the top and down to the bottom
    sx, sy = polar(cx, cy, r, start)
    hook = Union(Arc(cx, cy, r - w / 2.0, r + w / 2.0, -90.0, start + 90.0),
                 Circle(sx, sy, w / 2.0),
                 Stroke(cx, cy + r, cx, cy + r + 3.5, w))
    c.fill(Union(hook, Circle(cx, 37.0, 3.1)), "#ffffff")
    return c


PICTURES = [
    ("icon.png", app_icon),
    ("test.png", dev_icon),
    ("img-1.png", new_task_icon),
    ("img-2.png", settings_icon),
    ("img-3.png", success_icon),
    ("img-4.png", fail_icon),
    ("img-5.png", information_icon),
    ("img-6.png", question_icon),
]


# Sizes of the application icon in the desktop's icon theme (share/icons/hicolor/NxN/apps).
THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
THEME_NAME = "qinglange-backup.png"


def write(path, canvas):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(canvas.png())
    print(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    for name, draw in PICTURES:
        write(os.path.join(out, "images", name), draw())
    for size in THEME_SIZES:
        write(os.path.join(out, "hicolor", "%dx%d" % (size, size), "apps", THEME_NAME), app_icon(size))


if __name__ == "__main__":
    main()
