// 2D node script of a bundle. The packer stamps the bundle name below, writes one case
// per face action at the action marker, and switches the background-segmentation lines on by
// turning their leading '*' into a '/'.
var bundleName = "dummy";

var faceActionCheck = function(action, face) {
	switch (action) {
		//#action
		default:
			return false;
	}
};

var backgroundSegmentation = false;
var segmentationShader = "";
/*back#1ground_seg
backgroundSegmentation = true;
//*/
/*back#2ground_seg
segmentationShader = "bg_seg.glsl";
//*/

var nodes2d = {
	Init: function(params) {
		return 1;
	},
	Render: function(params) {
		return 1;
	},
	CheckAction: function(action, face) {
		return faceActionCheck(action, face);
	}
};
