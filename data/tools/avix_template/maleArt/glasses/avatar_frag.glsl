// Avatar component surface: albedo texture times the component colour, one key light and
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
