// Avix camera component for the female body. The avatar controller loads this bundle, binds its
// meshes to the body's skeleton (boneMap.json) and calls the functions below.
var component = {
	name: "camera",
	body: "female",
	params: {},
	Init: function(globals, materials) {
		this.params = globals || {};
		this.materials = materials || {};
		return 1;
	},
	SetParam: function(name, value) {
		this.params[name] = value;
		return 1;
	},
	GetParam: function(name) {
		return this.params[name];
	},
	frame: 0,
	// anim.bin holds one 4x4 view matrix (16 floats) per frame; anim.json its count, fov and fps.
	Render: function(camera) {
		if (!camera || !camera.frame_num)
			return 0;
		this.frame = (this.frame + 1) % camera.frame_num;
		return 1;
	},
	Destroy: function() {
		return 1;
	}
};
