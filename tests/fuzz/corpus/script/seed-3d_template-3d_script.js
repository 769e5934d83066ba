// Script of the 3D part of a bundle (also the parameter file of Avix components without their own).
//
// Parameter annotations, read by the editor (one per line):
//   @gparam <name> {json}   a global parameter of the whole effect
//   @mparam <name> {json}   a model parameter of every 3D mesh
// Every parameter is a uniform of 3d_frag.glsl of the same name; colours are vec3 (r, g, b in
// 0..1), textures are file names inside the bundle.
//
// @gparam light_intensity {"type":"slider","min":0,"max":2,"default_value":1}
// @gparam ambient_color {"type":"color","default_r":0.3,"default_g":0.3,"default_b":0.35}
// @gparam env_map {"type":"texture","default_value":"white.png","isTex":1}
// @gparam effect_title {"type":"edit","default_value":"3D effect"}
// @mparam tex_albedo {"type":"texture","default_value":"white.png","isTex":1}
// @mparam roughness {"type":"slider","min":0,"max":1,"default_value":0.5}
// @mparam metallic {"type":"slider","min":0,"max":1,"default_value":0}
// @mparam diffuse_color {"type":"color","default_r":1,"default_g":1,"default_b":1}
// @mparam rim_color {"type":"color","default_value":"#ffffff"}
// @mparam blend_mode {"type":"edit","default_value":"normal"}
//
// Interface with the renderer (plain ECMAScript 5, no host objects needed):
//   setParam(name, value) -> 1       stores a parameter ("mesh:name" for one mesh's own value)
//   getParam(name)                   the stored value, the default when never set
//   uniformsFor(mesh) -> {name: v}   the uniforms of 3d_frag.glsl for one mesh
//   checkFaceAction(action, face)    true while the face shows the named action; face holds
//                                    mouthOpen, eyeBlink, browRaise, mouthPucker (0..1) and
//                                    pitchSpeed, yawSpeed (radians per second)
//   onFrame(face) -> bool            whether the meshes are drawn for this face
//
// The packer stamps the bundle name on "dummy" and writes one case per face action at the
// action marker.

var bundleName = "dummy";

var defaults = {
	light_intensity: 1.0,
	ambient_color: [0.3, 0.3, 0.35],
	env_map: "white.png",
	effect_title: "3D effect",
	tex_albedo: "white.png",
	roughness: 0.5,
	metallic: 0.0,
	diffuse_color: [1.0, 1.0, 1.0],
	rim_color: [1.0, 1.0, 1.0],
	blend_mode: "normal"
};

var params = {};

function colourValue(v) {
	if (typeof v === "string" && v.charAt(0) === "#" && v.length === 7)
		return [parseInt(v.substr(1, 2), 16) / 255, parseInt(v.substr(3, 2), 16) / 255,
			parseInt(v.substr(5, 2), 16) / 255];
	return v;
}

function setParam(name, value) {
	params[name] = value;
	return 1;
}

function getParam(name) {
	if (params.hasOwnProperty(name))
		return params[name];
	var colon = name.indexOf(":");
	var plain = colon >= 0 ? name.substr(colon + 1) : name;
	if (params.hasOwnProperty(plain))
		return params[plain];
	return defaults[plain];
}

function uniformsFor(mesh) {
	var names = ["light_intensity", "ambient_color", "env_map", "tex_albedo", "roughness",
		"metallic", "diffuse_color", "rim_color"];
	var out = {};
	for (var i = 0; i < names.length; ++i)
		out[names[i]] = colourValue(getParam(mesh ? mesh + ":" + names[i] : names[i]));
	return out;
}

// Returns true while the face shows the named action.
function checkFaceAction(action, face) {
	if (!face)
		return false;
	switch (action) {
//#action
		default:
			return false;
	}
}

function onFrame(face) {
	return bundleName.length > 0 && face !== undefined;
}
