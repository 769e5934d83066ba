// Avix body component for the female body. The avatar controller loads this bundle, binds its
// meshes to the body's skeleton (boneMap.json) and calls the functions below.
var component = {
	name: "body",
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
	Render: function(params) {
		var visible = this.params["body_visible"];
		return visible === undefined || visible > 0 ? 1 : 0;
	},
	Destroy: function() {
		return 1;
	}
};
