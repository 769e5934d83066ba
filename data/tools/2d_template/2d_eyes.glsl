// Eye-region blend of 2D nodes drawn on the face.
varying vec2 v_texcoord;
uniform sampler2D tex;
uniform float alpha;

void main()
{
	vec4 c = texture2D(tex, v_texcoord);
	gl_FragColor = vec4(c.rgb, c.a * alpha);
}
