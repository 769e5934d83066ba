#!/usr/bin/env python3
"""Writes the Avix templates and the small runtime files the editor reads beside them:

    data/tools/avix_template/<body>/boneMap.json        the body's skeleton (bone list)
    data/tools/avix_template/<body>/<component>/...     each component's bundle files
    data/tools/avix_template/script.js, clothes_script.js
    data/tools/anim_template/                           the stand-alone animation bundle's files
    data/resources/qrcode.png, quad.png                 phone-sync placeholder and pop-up frame
    data/ref/facegeo.bundle, motionnet.bundle, data/tavo/mouthnet   (empty model archives)

The skeleton of each body is derived from the same measures as its reference body in
data/ref/avix_ref (tools/gen_refdata.py): y up, feet at y = 0, facing +z, the character's left at
+x. Deterministic: running the script twice gives the same bytes.

    python3 tools/gen_avixdata.py [repository root]      writes the files
    python3 tools/gen_avixdata.py --table                prints the skeleton as an HTML table
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_refdata import write_png  # noqa: E402

# Folder name -> (reference folder, torso radii, head radius, height): the measures of
# tools/gen_refdata.py.
BODIES = {
    "male": ((26.0, 62.0, 15.0), 10.0, 170.0),
    "female": ((22.0, 58.0, 13.0), 9.5, 160.0),
    "maleArt": ((24.0, 45.0, 14.0), 16.0, 130.0),
    "femaleArt": ((20.0, 42.0, 12.0), 15.0, 122.0),
}

COMPONENTS = ["hair", "glasses", "clothes", "body", "hat", "animation", "decoration", "facebeauty",
              "camera"]


def skeleton(radii, head_r, height):
    """[(name, parent name or None, (x, y, z))] in bone-index order; positions are global."""
    rx, ry, rz = radii
    hips_y = ry + 8.0                      # top of the legs, bottom of the torso
    torso_top = hips_y + ry * 0.5 + ry * 0.6
    head_base = height - 2.0 * head_r
    leg_x = rx * 0.45
    shoulder_y = torso_top - ry * 0.12
    upper_arm = height * 0.17
    fore_arm = height * 0.15
    hand = height * 0.06
    bones = [
        ("Hips", None, (0.0, hips_y, 0.0)),
        ("Spine", "Hips", (0.0, hips_y + ry * 0.3, 0.0)),
        ("Chest", "Spine", (0.0, hips_y + ry * 0.7, 0.0)),
        ("Neck", "Chest", (0.0, torso_top, 0.0)),
        ("Head", "Neck", (0.0, head_base, 0.0)),
        ("HeadTop", "Head", (0.0, height, 0.0)),
    ]
    for side, sx in (("Left", 1.0), ("Right", -1.0)):
        bones += [
            (side + "Shoulder", "Chest", (sx * rx * 0.25, shoulder_y, 0.0)),
            (side + "UpperArm", side + "Shoulder", (sx * rx, shoulder_y, 0.0)),
            (side + "LowerArm", side + "UpperArm", (sx * (rx + upper_arm), shoulder_y, 0.0)),
            (side + "Hand", side + "LowerArm", (sx * (rx + upper_arm + fore_arm), shoulder_y, 0.0)),
            (side + "HandEnd", side + "Hand", (sx * (rx + upper_arm + fore_arm + hand), shoulder_y, 0.0)),
        ]
    for side, sx in (("Left", 1.0), ("Right", -1.0)):
        bones += [
            (side + "UpperLeg", "Hips", (sx * leg_x, hips_y - 2.0, 0.0)),
            (side + "LowerLeg", side + "UpperLeg", (sx * leg_x, hips_y * 0.5, 0.0)),
            (side + "Foot", side + "LowerLeg", (sx * leg_x, hips_y * 0.08, 0.0)),
            (side + "Toe", side + "Foot", (sx * leg_x, 0.0, rz * 0.7)),
        ]
    return bones


def f6(v):
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def bone_map_json(bones):
    """The short bone-map form the packer writes: global bind position, identity rotation."""
    index = {name: i for i, (name, _, _) in enumerate(bones)}
    records = []
    for i, (name, parent, pos) in enumerate(bones):
        records.append('"%s":{\n"index":"%d",\n"parent":%d,\n"pos": [%s],\n"rot":[%s],\n"scale":[%s]\n}'
                       % (name, i, index[parent] if parent else -1, ",".join(f6(v) for v in pos),
                          ",".join(f6(v) for v in (0, 0, 0, 1)), ",".join(f6(v) for v in (1, 1, 1))))
    return "{" + ",\n".join(records) + "\n}\n"


# ---------------------------------------------------------------------------------------------
# Component files

AVATAR_VERT = """// Skinned avatar component: up to eight bone influences per vertex. Bone coordinates
// (index + 0.5) / bone count address the rows of the bone texture, three texels per bone holding
// the rows of its 3x4 skinning matrix.
precision highp float;
attribute vec3 P;
attribute vec3 N;
attribute vec2 st;
attribute vec4 SKEL0;
attribute vec4 SKEL1;
attribute vec4 WEIGHT0;
attribute vec4 WEIGHT1;
uniform mat4 mat_view;
uniform mat4 mat_proj;
uniform sampler2D tex_bones;
uniform float bone_count;
varying vec2 v_st;
varying vec3 v_normal;

vec4 boneRow(float coord, float row)
{
    return texture2D(tex_bones, vec2((row + 0.5) / 3.0, coord));
}

void addBone(float coord, float weight, inout vec4 r0, inout vec4 r1, inout vec4 r2)
{
    if (weight <= 0.0)
        return;
    r0 += weight * boneRow(coord, 0.0);
    r1 += weight * boneRow(coord, 1.0);
    r2 += weight * boneRow(coord, 2.0);
}

void main()
{
    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
    float total = dot(WEIGHT0, vec4(1.0)) + dot(WEIGHT1, vec4(1.0));
    if (bone_count < 1.0 || total <= 0.0) {
        r0 = vec4(1.0, 0.0, 0.0, 0.0);
        r1 = vec4(0.0, 1.0, 0.0, 0.0);
        r2 = vec4(0.0, 0.0, 1.0, 0.0);
    } else {
        addBone(SKEL0.x, WEIGHT0.x, r0, r1, r2);
        addBone(SKEL0.y, WEIGHT0.y, r0, r1, r2);
        addBone(SKEL0.z, WEIGHT0.z, r0, r1, r2);
        addBone(SKEL0.w, WEIGHT0.w, r0, r1, r2);
        addBone(SKEL1.x, WEIGHT1.x, r0, r1, r2);
        addBone(SKEL1.y, WEIGHT1.y, r0, r1, r2);
        addBone(SKEL1.z, WEIGHT1.z, r0, r1, r2);
        addBone(SKEL1.w, WEIGHT1.w, r0, r1, r2);
        r0 /= total;
        r1 /= total;
        r2 /= total;
    }
    vec4 p = vec4(P, 1.0);
    vec3 skinned = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
    vec3 n = vec3(dot(r0.xyz, N), dot(r1.xyz, N), dot(r2.xyz, N));
    v_normal = normalize((mat_view * vec4(n, 0.0)).xyz);
    v_st = st;
    gl_Position = mat_proj * mat_view * vec4(skinned, 1.0);
}
"""

AVATAR_FRAG = """// Avatar component surface: albedo texture times the component colour, one key light and
// an ambient term, with a soft highlight scaled by the gloss parameter.
precision mediump float;
varying vec2 v_st;
varying vec3 v_normal;
uniform sampler2D tex_albedo;
uniform vec3 component_color;
uniform vec3 component_tint;
uniform float component_gloss;
uniform float component_visible;

void main()
{
    vec4 albedo = texture2D(tex_albedo, v_st);
    vec3 n = normalize(v_normal);
    vec3 light = normalize(vec3(0.3, 0.6, 0.75));
    float diffuse = max(dot(n, light), 0.0);
    vec3 halfway = normalize(light + vec3(0.0, 0.0, 1.0));
    float spec = pow(max(dot(n, halfway), 0.0), 8.0 + 56.0 * component_gloss) * component_gloss;
    vec3 base = albedo.rgb * component_color * component_tint;
    gl_FragColor = vec4(base * (0.35 + 0.65 * diffuse) + vec3(spec), albedo.a * component_visible);
}
"""

FACEBEAUTY_FRAG = """// Face beauty: smooths the skin of the camera image inside the face mask and tints it.
precision mediump float;
varying vec2 v_st;
uniform sampler2D tex_camera;
uniform sampler2D tex_mask;
uniform vec2 texel;
uniform vec3 facebeauty_tint;
uniform float facebeauty_visible;

void main()
{
    vec4 c = texture2D(tex_camera, v_st);
    vec4 blur = vec4(0.0);
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            blur += texture2D(tex_camera, v_st + vec2(float(i), float(j)) * texel);
    blur /= 25.0;
    float mask = texture2D(tex_mask, v_st).r * facebeauty_visible;
    vec3 smooth = mix(c.rgb, blur.rgb, 0.6 * mask);
    gl_FragColor = vec4(mix(smooth, smooth * facebeauty_tint, mask), c.a);
}
"""


def component_script(component, body):
    head = ("// Avix %s component for the %s body. The avatar controller loads this bundle, binds its\n"
            "// meshes to the body's skeleton (boneMap.json) and calls the functions below.\n"
            % (component, body))
    common = """var component = {
	name: "%s",
	body: "%s",
	params: {},
	Init: function(globals, materials) {
		this.params = globals || {};
		this.materials = materials || {};
		return 1;
	},
	SetParam: function(name, value) {
		this.params[name] = value;
		return 1;
	},
	GetParam: function(name) {
		return this.params[name];
	},
""" % (component, body)
    if component == "animation":
        body_js = """	frame: 0,
	// anim.json gives frame_num; the controller advances one key per rendered frame.
	Render: function(anim) {
		if (!anim || !anim.frame_num)
			return 0;
		this.frame = (this.frame + 1) %% anim.frame_num;
		return 1;
	},
	Destroy: function() {
		return 1;
	}
};
"""
    elif component == "camera":
        body_js = """	frame: 0,
	// anim.bin holds one 4x4 view matrix (16 floats) per frame; anim.json its count, fov and fps.
	Render: function(camera) {
		if (!camera || !camera.frame_num)
			return 0;
		this.frame = (this.frame + 1) %% camera.frame_num;
		return 1;
	},
	Destroy: function() {
		return 1;
	}
};
"""
    else:
        body_js = """	Render: function(params) {
		var visible = this.params["%s_visible"];
		return visible === undefined || visible > 0 ? 1 : 0;
	},
	Destroy: function() {
		return 1;
	}
};
""" % component
    return head + common + body_js.replace("%%", "%")


def component_desc(component, body):
    """Names only the files the component's template folder ships itself: the packed files
    (avatar.bin, boneMap.json, anim.bin, ...) have fixed names the player knows."""
    files = {"script": "%s_script.js" % component}
    if component == "facebeauty":
        files["fragment_shader"] = "facebeauty_frag.glsl"
    elif component not in ("animation", "camera"):
        files.update({"vertex_shader": "avatar_vert.glsl", "fragment_shader": "avatar_frag.glsl"})
    lines = ['"component":"%s"' % component, '"body":"%s"' % body, '"blendshapes":56']
    lines += ['"%s":"%s"' % (k, v) for k, v in sorted(files.items())]
    return "{\n\t" + ",\n\t".join(lines) + "\n}\n"


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def qr_placeholder(size):
    """A grey QR-like square with the three finder marks: shown while no server runs."""
    modules = 25
    cell = size // modules

    def finder(mx, my):
        for ox, oy in ((0, 0), (modules - 7, 0), (0, modules - 7)):
            x, y = mx - ox, my - oy
            if 0 <= x < 7 and 0 <= y < 7:
                ring = max(abs(x - 3), abs(y - 3))
                return ring != 2
        return None

    def px(x, y):
        mx, my = min(x // cell, modules - 1), min(y // cell, modules - 1)
        f = finder(mx, my)
        if f is None:
            dark = ((mx * 7 + my * 13 + mx * my) % 5) < 2
            return (200, 200, 200, 255) if dark else (255, 255, 255, 255)
        return (90, 90, 90, 255) if f else (255, 255, 255, 255)
    return px


def popup_frame(width, height):
    """The hover pop-up's background: a light card with a one-pixel border."""
    def px(x, y):
        if x in (0, width - 1) or y in (0, height - 1):
            return (120, 120, 120, 255)
        return (245, 245, 245, 235)
    return px


EMPTY_ZIP = b"PK\x05\x06" + b"\x00" * 18


def main(root):
    data = os.path.join(root, "data")
    avix = os.path.join(data, "tools", "avix_template")
    for body, (radii, head_r, height) in BODIES.items():
        write_text(os.path.join(avix, body, "boneMap.json"), bone_map_json(skeleton(radii, head_r, height)))
        for component in COMPONENTS:
            folder = os.path.join(avix, body, component)
            write_text(os.path.join(folder, "%s_script.js" % component), component_script(component, body))
            write_text(os.path.join(folder, "%s_desc.json" % component), component_desc(component, body))
            if component == "facebeauty":
                write_text(os.path.join(folder, "facebeauty_frag.glsl"), FACEBEAUTY_FRAG)
            elif component == "camera":
                # Replaced by the packed camera track; a camera bundle without one stays valid.
                write_text(os.path.join(folder, "anim.json"), '{"frame_num":0,"fov":45,"fps":30}')
            elif component != "animation":
                write_text(os.path.join(folder, "avatar_vert.glsl"), AVATAR_VERT)
                write_text(os.path.join(folder, "avatar_frag.glsl"), AVATAR_FRAG)
                # The texture a mesh without its own names (the SDK mesh file's default).
                write_png(os.path.join(folder, "white.png"), 4, 4, lambda x, y: (255, 255, 255, 255))

    write_text(os.path.join(avix, "script.js"), component_script("avatar", "any").replace(
        "// Avix avatar component for the any body.", "// Avix avatar controller script shared by every body."))
    write_text(os.path.join(avix, "clothes_script.js"), component_script("clothes", "any").replace(
        "// Avix clothes component for the any body.", "// Avix clothes script shared by every body."))

    anim = os.path.join(data, "tools", "anim_template")
    write_text(os.path.join(anim, "animation_script.js"), component_script("animation", "any").replace(
        "// Avix animation component for the any body.", "// Stand-alone animation bundle."))
    write_text(os.path.join(anim, "anim_desc.json"), component_desc("animation", "any"))

    resources = os.path.join(data, "resources")
    write_png(os.path.join(resources, "qrcode.png"), 175, 175, qr_placeholder(175))
    write_png(os.path.join(resources, "quad.png"), 64, 64, popup_frame(64, 64))

    for path in (("ref", "facegeo.bundle"), ("ref", "motionnet.bundle"), ("tavo", "mouthnet")):
        write_bytes(os.path.join(data, *path), EMPTY_ZIP)


def table():
    names = list(BODIES)
    skels = {b: skeleton(*BODIES[b]) for b in names}
    rows = ["<tr><th>#</th><th>Bone</th><th>Parent</th>" +
            "".join("<th>%s (x, y, z)</th>" % b for b in names) + "</tr>"]
    for i, (name, parent, _) in enumerate(skels[names[0]]):
        cells = "".join("<td>%s</td>" % ", ".join("%.1f" % v for v in skels[b][i][2]) for b in names)
        rows.append("<tr><td>%d</td><td>%s</td><td>%s</td>%s</tr>" % (i, name, parent or "-", cells))
    print("<table>\n" + "\n".join(rows) + "\n</table>")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--table":
        table()
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
