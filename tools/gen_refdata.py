#!/usr/bin/env python3
"""Writes the editor's reference data under data/ref: the reference heads, the quad template,
the Avix reference bodies and heads, and the small images the data holder loads.

Only the Python standard library is used (PNGs are written with zlib and struct). The output is
deterministic: running the script twice gives the same bytes.

    python3 tools/gen_refdata.py [repository root]
"""

import math
import os
import struct
import sys
import zlib


# ---------------------------------------------------------------------------------------------
# PNG


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), y = 0 is the top row."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter type: none
        for x in range(width):
            raw.extend(bytes(pixel(x, y)))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def clamp8(v):
    return max(0, min(255, int(round(v))))


# ---------------------------------------------------------------------------------------------
# OBJ


def fmt(v):
    s = "%.5f" % v
    return "0.00000" if s == "-0.00000" else s


def write_obj(path, verts, uvs, faces, mtllib=None, material=None, comment=""):
    """faces: lists of (vertex index, uv index) pairs, 0-based; normals are left to the reader."""
    lines = ["# " + comment] if comment else []
    if mtllib:
        lines.append("mtllib " + mtllib)
    for v in verts:
        lines.append("v %s %s %s" % tuple(fmt(c) for c in v))
    for t in uvs:
        lines.append("vt %s %s" % (fmt(t[0]), fmt(t[1])))
    if material:
        lines.append("usemtl " + material)
    for f in faces:
        if uvs:
            lines.append("f " + " ".join("%d/%d" % (v + 1, t + 1) for v, t in f))
        else:
            lines.append("f " + " ".join("%d" % (v + 1) for v, _ in f))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def write_mtl(path, name, texture):
    text = (
        "newmtl %s\n"
        "\tNs 10.000000\n\tNi 1.000000\n\tTr 1.000000\n"
        "\tKa 0.000000 0.000000 0.000000\n\tKd 0.800000 0.800000 0.800000\n"
        "\tKs 0.000000 0.000000 0.000000\n"
        "\tmap_Kd %s\n" % (name, texture)
    )
    with open(path, "w", newline="\n") as f:
        f.write(text)


def ellipsoid(center, radii, rings, segments, bump=None):
    """A closed UV ellipsoid facing +z. Returns verts, uvs, faces (quads and pole triangles).
    bump(nx, ny, nz) -> extra radius factor along the surface direction (nose, chin)."""
    cx, cy, cz = center
    rx, ry, rz = radii
    verts, uvs = [], []
    # poles at y = +-ry; ring i from top (i = 1) to bottom (i = rings - 1)
    verts.append((cx, cy + ry, cz))
    for i in range(1, rings):
        theta = math.pi * i / rings  # from +y down
        for j in range(segments):
            phi = 2.0 * math.pi * j / segments  # 0 faces +z
            nx = math.sin(theta) * math.sin(phi)
            ny = math.cos(theta)
            nz = math.sin(theta) * math.cos(phi)
            k = 1.0 + (bump(nx, ny, nz) if bump else 0.0)
            verts.append((cx + rx * nx * k, cy + ry * ny * k, cz + rz * nz * k))
    verts.append((cx, cy - ry, cz))
    # front-projected texture coordinates: the face texture is seen from +z
    for (x, y, _z) in verts:
        uvs.append((0.5 + (x - cx) / (2.0 * rx), 0.5 + (y - cy) / (2.0 * ry)))
    top, bottom = 0, len(verts) - 1

    def ring(i, j):
        return 1 + (i - 1) * segments + (j % segments)

    faces = []
    for j in range(segments):
        a, b = ring(1, j), ring(1, j + 1)
        faces.append([(top, top), (a, a), (b, b)])
    for i in range(1, rings - 1):
        for j in range(segments):
            a, b = ring(i, j), ring(i, j + 1)
            c, d = ring(i + 1, j + 1), ring(i + 1, j)
            faces.append([(a, a), (d, d), (c, c), (b, b)])
    for j in range(segments):
        a, b = ring(rings - 1, j), ring(rings - 1, j + 1)
        faces.append([(a, a), (bottom, bottom), (b, b)])
    return verts, uvs, faces


def head_bump(nx, ny, nz):
    """A nose in front and a flatter back of the head."""
    nose = 0.18 * math.exp(-((nx / 0.18) ** 2 + ((ny + 0.05) / 0.25) ** 2)) if nz > 0 else 0.0
    back = -0.08 * max(0.0, -nz)
    return nose + back


def merge(*meshes):
    verts, uvs, faces = [], [], []
    for v, t, f in meshes:
        ov, ot = len(verts), len(uvs)
        verts += v
        uvs += t
        faces += [[(a + ov, b + ot) for a, b in face] for face in f]
    return verts, uvs, faces


# ---------------------------------------------------------------------------------------------
# Images


def checker(size, c1, c2, cells=4):
    step = size // cells

    def px(x, y):
        return c1 if ((x // step) + (y // step)) % 2 == 0 else c2

    return px


def face_texture(size, skin):
    """A skin tone with darker eyes and mouth, drawn where the front projection puts them."""

    def px(x, y):
        u = (x + 0.5) / size
        v = 1.0 - (y + 0.5) / size
        r, g, b = skin
        for ex in (0.36, 0.64):
            if (u - ex) ** 2 / 0.004 + (v - 0.58) ** 2 / 0.0015 < 1.0:
                r, g, b = 40, 30, 30
        if (u - 0.5) ** 2 / 0.012 + (v - 0.30) ** 2 / 0.001 < 1.0:
            r, g, b = 170, 60, 60
        return (r, g, b, 255)

    return px


def phone_frame(width, height):
    """A dark phone body with a transparent screen."""

    def px(x, y):
        border = 4
        if border <= x < width - border and border * 3 <= y < height - border * 3:
            return (0, 0, 0, 0)
        return (30, 30, 34, 255)

    return px


def phone_picture(width, height):
    def px(x, y):
        t = y / float(height - 1)
        return (clamp8(40 + 60 * t), clamp8(60 + 80 * t), clamp8(110 + 100 * t), 255)

    return px


# ---------------------------------------------------------------------------------------------


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    ref = os.path.join(root, "data", "ref")
    os.makedirs(ref, exist_ok=True)

    # Reference heads: the same shape, low and high resolution, about 150 x 200 x 170 units.
    lo = ellipsoid((0.0, 0.0, 0.0), (75.0, 100.0, 85.0), 12, 16, head_bump)
    write_obj(os.path.join(ref, "ar_demo3.obj"), *lo, mtllib="ar_demo3.mtl", material="face",
              comment="reference head, low resolution (tools/gen_refdata.py)")
    write_mtl(os.path.join(ref, "ar_demo3.mtl"), "face", "default_ar.png")
    hi = ellipsoid((0.0, 0.0, 0.0), (75.0, 100.0, 85.0), 24, 32, head_bump)
    write_obj(os.path.join(ref, "ar_demo3_ex.obj"), *hi, mtllib="ar_demo3_ex.mtl", material="face",
              comment="reference head, high resolution (tools/gen_refdata.py)")
    write_mtl(os.path.join(ref, "ar_demo3_ex.mtl"), "face", "ar_demo3_ex.png")

    # The quad template: a unit square in the z = 0 plane facing +z.
    quad = (
        [(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (0.5, 0.5, 0.0), (-0.5, 0.5, 0.0)],
        [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)],
        [[(0, 0), (1, 1), (2, 2), (3, 3)]],
    )
    write_obj(os.path.join(ref, "reference_quad.obj"), *quad, mtllib="reference_quad.mtl",
              material="quad", comment="quad template (tools/gen_refdata.py)")
    write_mtl(os.path.join(ref, "reference_quad.mtl"), "quad", "default_00000.png")

    # Avix reference bodies and heads (y up, feet at y = 0, facing +z).
    bodies = {
        "male": ("Male", (26.0, 62.0, 15.0), 10.0, 170.0),
        "female": ("Female", (22.0, 58.0, 13.0), 9.5, 160.0),
        "maleart": ("MaleArt", (24.0, 45.0, 14.0), 16.0, 130.0),
        "femaleart": ("FemaleArt", (20.0, 42.0, 12.0), 15.0, 122.0),
    }
    for folder, (suffix, radii, head_r, height) in bodies.items():
        body_cy = radii[1] + 8.0
        legs = [ellipsoid((sx * radii[0] * 0.45, body_cy * 0.5, 0.0), (radii[0] * 0.3, body_cy * 0.5, radii[2] * 0.8), 6, 8)
                for sx in (-1.0, 1.0)]
        torso = ellipsoid((0.0, body_cy + radii[1] * 0.5, 0.0), (radii[0], radii[1] * 0.6, radii[2]), 8, 12)
        body = merge(torso, *legs)
        head_cy = height - head_r
        head = ellipsoid((0.0, head_cy, 0.0), (head_r * 0.85, head_r, head_r * 0.95), 8, 12, head_bump)
        base = os.path.join(ref, "avix_ref", folder)
        write_obj(os.path.join(base, "avix_body%s.obj" % suffix), *body,
                  comment="Avix reference body %s (tools/gen_refdata.py)" % suffix)
        write_obj(os.path.join(base, "avix_head%s.obj" % suffix), *head,
                  comment="Avix reference head %s (tools/gen_refdata.py)" % suffix)

    # Images.
    write_png(os.path.join(ref, "default_ar.png"), 64, 64, face_texture(64, (224, 180, 150)))
    write_png(os.path.join(ref, "ar_demo3_ex.png"), 128, 128, face_texture(128, (230, 190, 160)))
    write_png(os.path.join(ref, "default_00000.png"), 64, 64,
              checker(64, (255, 255, 255, 255), (255, 128, 0, 255)))
    # Weight map: green carries the weight (1 everywhere by default).
    write_png(os.path.join(ref, "DefaultWeight.png"), 16, 16, lambda x, y: (255, 255, 255, 255))
    write_png(os.path.join(ref, "white.png"), 4, 4, lambda x, y: (255, 255, 255, 255))
    write_png(os.path.join(ref, "phone2.png"), 64, 112, phone_frame(64, 112))
    write_png(os.path.join(ref, "phonetavo.png"), 72, 128, phone_picture(72, 128))

    # Default textures beside the template parameter files ("tex_albedo" defaults).
    for folder in (("tools", "templates", "default"), ("tools", "3d_template"), ("tools", "avix_template")):
        write_png(os.path.join(root, "data", *folder, "white.png"), 4, 4, lambda x, y: (255, 255, 255, 255))


if __name__ == "__main__":
    main()
