// Background segmentation: keeps the person, replaces the background by the node's texture.
varying vec2 v_texcoord;
uniform sampler2D tex_background;
uniform sampler2D tex_mask;
uniform sampler2D tex_camera;

void main()
{
	float person = texture2D(tex_mask, v_texcoord).r;
	vec4 bg = texture2D(tex_background, v_texcoord);
	vec4 cam = texture2D(tex_camera, v_texcoord);
	gl_FragColor = mix(bg, cam, person);
}
