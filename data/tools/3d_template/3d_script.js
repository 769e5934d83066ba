// Fixed 3D template (also the parameter file of Avix components without their own).
//
// Parameter annotations, read by the editor (one per line):
//   @gparam <name> {json}   a global parameter of the whole effect
//   @mparam <name> {json}   a model parameter of every 3D mesh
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

var bundleName = "dummy";

var params = {};

function setParam(name, value) {
	params[name] = value;
	return 1;
}

function getParam(name) {
	return params[name];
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
