//#Current
// Top-level script of 2D and 3D bundles. The packer replaces the first line with the pack time
// and, for projects whose last AR item wraps the face, opens an AR-mesh render function after
// the render function's opening line.
var bundle = {
	Init: function(params) {
		return 1;
	},
	Render:function(params){
		return 1;
	},
	Destroy: function(params) {
		return 1;
	}
};
