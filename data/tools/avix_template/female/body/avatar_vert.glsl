// Skinned avatar component: up to eight bone influences per vertex. Bone coordinates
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
