// Stand-alone animation bundle. The avatar controller loads this bundle, binds its
// meshes to the body's skeleton (boneMap.json) and calls the functions below.
var component = {
	name: "animation",
	body: "any",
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
	// anim.json gives frame_num; the controller advances one key per rendered frame.
	Render: function(anim) {
		if (!anim || !anim.frame_num)
			return 0;
		this.frame = (this.frame + 1) % anim.frame_num;
		return 1;
	},
	Destroy: function() {
		return 1;
	}
};
