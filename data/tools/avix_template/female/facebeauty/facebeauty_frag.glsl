// Face beauty: smooths the skin of the camera image inside the face mask and tints it.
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
