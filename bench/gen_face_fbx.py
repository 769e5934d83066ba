#!/usr/bin/env python3
"""Writes the heavy face scene of bench_fbx_load without Blender (standard library only):

    python3 bench/gen_face_fbx.py OUT.fbx [points per side] [shape keys]

A smooth grid face (173 x 173 points, 59,168 triangles by default) with one normal and UV per
point written per polygon corner, as scanned faces come, and 52 shape keys each moving a round
patch of about 5% of the points (offsets, with zero normals), every key's weight animated over
300 frames; binary FBX 7400 with zlib-compressed arrays. The same layout as the Blender-made
face of tools/fixtures/heavy_scenes.py.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "fbx"))
import gen_fixtures as g  # noqa: E402


def face(n, keys, frames=299, fraction=0.05, size=20.0):
    w = g.Writer(fps_mode=6, span=(0, g.SECOND * frames // 30))
    model = w.model("Face", "Mesh", 0, (0, 0, 0))

    def height(x, y):
        return 0.05 * size * math.sin(7.0 * x) * math.cos(5.0 * y)

    pts, nrm, uv = [], [], []
    for j in range(n):
        for i in range(n):
            u, v = i / (n - 1), j / (n - 1)
            pts.append((size * (u - 0.5), size * (v - 0.5), height(u, v)))
            # The surface normal from the height's slopes.
            dx = 0.05 * size * 7.0 * math.cos(7.0 * u) * math.cos(5.0 * v) / size
            dy = -0.05 * size * 5.0 * math.sin(7.0 * u) * math.sin(5.0 * v) / size
            ln = math.sqrt(dx * dx + dy * dy + 1.0)
            nrm.append((-dx / ln, -dy / ln, 1.0 / ln))
            uv.append((u, v))
    quads = [[j * n + i, j * n + i + 1, (j + 1) * n + i + 1, (j + 1) * n + i]
             for j in range(n - 1) for i in range(n - 1)]
    corners = [p for q in quads for p in q]
    geo = w.geometry("Face", model, pts, quads, normals=[nrm[p] for p in corners], uvs=uv, uv_index=corners)
    w.material("Skin", model, "skin.png")
    layer = w.stack("Take 001", 0, g.SECOND * frames // 30)

    did = w.new_id()
    w.objects.append('\tDeformer: %d, "Deformer::Face", "BlendShape" {\n\t\tVersion: 100\n\t}\n' % did)
    w.connect(did, geo)
    radius = math.sqrt(fraction * size * size / math.pi)
    for k in range(keys):
        cx = size * (0.15 + 0.7 * ((k * 0.618) % 1.0) - 0.5)
        cy = size * (0.15 + 0.7 * ((k * 0.382) % 1.0) - 0.5)
        idx, off = [], []
        for i, c in enumerate(pts):
            d = math.hypot(c[0] - cx, c[1] - cy)
            if d < radius:
                f = 1.0 - d / radius
                idx.append(i)
                off += [0.02 * f * size, -0.01 * f * size, 0.05 * f * size]
        name = "key%02d" % k
        cid = w.new_id()
        w.objects.append('\tDeformer: %d, "SubDeformer::%s", "BlendShapeChannel" {\n\t\tVersion: 100\n'
                         '\t\tDeformPercent: 0.0\n%s\t}\n' % (cid, name, g.arr("FullWeights", [100.0], "\t\t")))
        w.connect(cid, did)
        sid = w.new_id()
        w.objects.append('\tGeometry: %d, "Geometry::%s", "Shape" {\n\t\tVersion: 100\n%s%s%s\t}\n' % (
            sid, name, g.arr("Indexes", idx, "\t\t"), g.arr("Vertices", [float(x) for x in off], "\t\t"),
            g.arr("Normals", [0.0] * len(off), "\t\t")))
        w.connect(sid, cid)
        times = list(range(0, frames + 1, 10))
        node = w.curve_node("DeformPercent", layer, cid, "DeformPercent", [("d|DeformPercent", 0.0)])
        w.curve(node, "d|DeformPercent", [g.SECOND * f // 30 for f in times],
                [100.0 * (0.5 + 0.5 * math.sin(2 * math.pi * (f / frames + k / keys))) for f in times])
    return w.text()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "face.fbx"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 173
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 52
    with open(out, "wb") as f:
        f.write(g.to_binary(face(n, keys)))


if __name__ == "__main__":
    main()
