// Vertex stage of skinned 3D meshes: dual-quaternion skinning with up to eight bone influences.
//
// Written in GLSL ES 1.00 without a #version line: the renderer puts the version and the
// precision prelude of its GL flavour in front of this text, and may define MX_MAX_BONES.
//
// Attributes (names as the streams of the mesh file):
//   vec3 P        bind-pose position in model units (blend-shape offsets already added)
//   vec3 N        bind-pose normal
//   vec2 st       texture coordinate, t = 0 on the top row of the texture
//   vec4 SKEL0    bone coordinates of influences 1-4: (bone index + 0.5) / bone_count
//   vec4 SKEL1    bone coordinates of influences 5-8
//   vec4 WEIGHT0  weights of influences 1-4
//   vec4 WEIGHT1  weights of influences 5-8
// Uniforms:
//   vec4  bones[2 * MX_MAX_BONES]  per bone b, the key of the current frame as the animation
//                                  file stores it: bones[2b] = rotation quaternion (x, y, z, w),
//                                  bones[2b + 1] = translation (x, y, z) and uniform scale (w).
//                                  The key maps a bind-pose vertex v to R(s v) + t.
//   float bone_count               bones in the skeleton (the divisor of SKEL0 / SKEL1)
//   mat4  mat_model, mat_view, mat_proj, mat3 mat_normal: as in 3d_vert.glsl
// Varyings: v_pos, v_normal, v_st as in 3d_vert.glsl.
//
// A vertex whose weights sum to zero keeps its bind pose.

#ifndef MX_MAX_BONES
#define MX_MAX_BONES 50
#endif

attribute vec3 P;
attribute vec3 N;
attribute vec2 st;
attribute vec4 SKEL0;
attribute vec4 SKEL1;
attribute vec4 WEIGHT0;
attribute vec4 WEIGHT1;

uniform vec4 bones[2 * MX_MAX_BONES];
uniform float bone_count;
uniform mat4 mat_model;
uniform mat4 mat_view;
uniform mat4 mat_proj;
uniform mat3 mat_normal;

varying vec3 v_pos;
varying vec3 v_normal;
varying vec2 v_st;

// Quaternion product a * b, (x, y, z, w) with w the scalar part.
vec4 qmul(vec4 a, vec4 b)
{
	return vec4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}

// Adds one influence to the blended dual quaternion (real part r, dual part d) and scale.
void accumulate(float coord, float w, vec4 pivot, inout vec4 r, inout vec4 d, inout float s)
{
	if (w <= 0.0)
		return;
	int b = int(clamp(floor(coord * bone_count), 0.0, float(MX_MAX_BONES - 1)));
	vec4 q = bones[2 * b];
	vec4 ts = bones[2 * b + 1];
	// Keep every influence in the hemisphere of the first one so the blend takes the short way.
	float sgn = dot(q, pivot) < 0.0 ? -1.0 : 1.0;
	vec4 dual = 0.5 * qmul(vec4(ts.xyz, 0.0), q);
	r += sgn * w * q;
	d += sgn * w * dual;
	s += w * ts.w;
}

void main()
{
	vec4 r = vec4(0.0);
	vec4 d = vec4(0.0);
	float s = 0.0;
	float total = dot(WEIGHT0, vec4(1.0)) + dot(WEIGHT1, vec4(1.0));
	vec3 pos = P;
	vec3 nrm = N;
	if (total > 0.0 && bone_count > 0.0) {
		vec4 pivot = bones[2 * int(clamp(floor(SKEL0.x * bone_count), 0.0, float(MX_MAX_BONES - 1)))];
		accumulate(SKEL0.x, WEIGHT0.x, pivot, r, d, s);
		accumulate(SKEL0.y, WEIGHT0.y, pivot, r, d, s);
		accumulate(SKEL0.z, WEIGHT0.z, pivot, r, d, s);
		accumulate(SKEL0.w, WEIGHT0.w, pivot, r, d, s);
		accumulate(SKEL1.x, WEIGHT1.x, pivot, r, d, s);
		accumulate(SKEL1.y, WEIGHT1.y, pivot, r, d, s);
		accumulate(SKEL1.z, WEIGHT1.z, pivot, r, d, s);
		accumulate(SKEL1.w, WEIGHT1.w, pivot, r, d, s);
		float len = length(r);
		if (len > 1e-6) {
			r /= len;
			d /= len;
			s /= total;
			// Translation of the blended transform: 2 * d * conjugate(r).
			vec3 t = 2.0 * qmul(d, vec4(-r.xyz, r.w)).xyz;
			vec3 p = P * s;
			pos = p + 2.0 * cross(r.xyz, cross(r.xyz, p) + r.w * p) + t;
			nrm = N + 2.0 * cross(r.xyz, cross(r.xyz, N) + r.w * N);
		}
	}
	vec4 eye = mat_view * (mat_model * vec4(pos, 1.0));
	v_pos = eye.xyz;
	v_normal = mat_normal * nrm;
	v_st = st;
	gl_Position = mat_proj * eye;
}
