// Fragment stage of the lit, textured 3D meshes of a bundle (after 3d_vert.glsl or
// anim_dq_vert.glsl).
//
// Written in GLSL ES 1.00 without a #version line: the renderer puts the version and the
// precision prelude of its GL flavour in front of this text.
//
// Varyings: vec3 v_pos (eye space), vec3 v_normal (eye space), vec2 v_st.
// Uniforms (the model and global parameters of 3d_script.js keep their names here):
//   sampler2D tex_albedo      base colour texture (the drawcall's "tex", white.png without one)
//   sampler2D env_map         reflection picture, longitude-latitude layout
//   vec3  diffuse_color       multiplies the texture (material Kd times the parameter)
//   vec3  ambient_color       light that reaches every side
//   vec3  rim_color           colour of the grazing-angle rim light
//   vec3  light_dir           direction towards the light, eye space (need not be unit)
//   float light_intensity     strength of the directional light
//   float roughness           0 mirror-like .. 1 matte
//   float metallic            0 dielectric .. 1 metal (specular takes the base colour)
//   float specular            material specular level (Ks)
//   float opacity             multiplies the texture's alpha
// Output: straight (not premultiplied) RGBA.

uniform sampler2D tex_albedo;
uniform sampler2D env_map;
uniform vec3 diffuse_color;
uniform vec3 ambient_color;
uniform vec3 rim_color;
uniform vec3 light_dir;
uniform float light_intensity;
uniform float roughness;
uniform float metallic;
uniform float specular;
uniform float opacity;

varying vec3 v_pos;
varying vec3 v_normal;
varying vec2 v_st;

void main()
{
	vec4 albedo = texture2D(tex_albedo, v_st);
	vec3 base = albedo.rgb * diffuse_color;
	vec3 n = normalize(v_normal);
	vec3 v = normalize(-v_pos);
	if (dot(n, v) < 0.0)
		n = -n;
	vec3 l = normalize(light_dir);
	vec3 h = normalize(l + v);
	float ndl = max(dot(n, l), 0.0);
	float shininess = mix(256.0, 4.0, clamp(roughness, 0.0, 1.0));
	float spec = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.1327;
	vec3 f0 = mix(vec3(0.04 + 0.2 * specular), base, clamp(metallic, 0.0, 1.0));
	vec3 diffuse = base * (1.0 - clamp(metallic, 0.0, 1.0));

	vec3 r = reflect(-v, n);
	vec2 envUv = vec2(atan(r.x, -r.z) / 6.2831853 + 0.5, acos(clamp(r.y, -1.0, 1.0)) / 3.1415927);
	vec3 env = texture2D(env_map, envUv).rgb * (1.0 - roughness) * f0;

	float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);
	vec3 colour = ambient_color * base + light_intensity * ndl * (diffuse + f0 * spec) + env +
	              0.25 * rim * rim_color;
	gl_FragColor = vec4(clamp(colour, 0.0, 1.0), albedo.a * opacity);
}
