// Vertex stage of the lit, textured 3D meshes of a bundle (meshes without a skeleton).
//
// Written in GLSL ES 1.00 without a #version line: the renderer puts the version and the
// precision prelude of its GL flavour in front of this text.
//
// Attributes (names as the streams of the mesh file):
//   vec3 P    vertex position in model units: the file's 16-bit values times scales / 32767,
//             with the blend-shape offsets already added by the renderer
//   vec3 N    vertex normal in model space (meshes stored without normals get (0, 0, 1))
//   vec2 st   texture coordinate, t = 0 on the top row of the texture
// Uniforms:
//   mat4 mat_model    the drawcall's placement in the head's space
//   mat4 mat_view     head pose: head space to camera (eye) space
//   mat4 mat_proj     camera projection
//   mat3 mat_normal   inverse transpose of the upper 3x3 of mat_view * mat_model
// Varyings (read by 3d_frag.glsl):
//   vec3 v_pos        eye-space position
//   vec3 v_normal     eye-space normal (not normalised)
//   vec2 v_st         texture coordinate

attribute vec3 P;
attribute vec3 N;
attribute vec2 st;

uniform mat4 mat_model;
uniform mat4 mat_view;
uniform mat4 mat_proj;
uniform mat3 mat_normal;

varying vec3 v_pos;
varying vec3 v_normal;
varying vec2 v_st;

void main()
{
	vec4 eye = mat_view * (mat_model * vec4(P, 1.0));
	v_pos = eye.xyz;
	v_normal = mat_normal * N;
	v_st = st;
	gl_Position = mat_proj * eye;
}
