// 2D node script of a bundle. The packer stamps the bundle name below, writes one case
// per face action at the action marker, and switches the background-segmentation lines on by
// turning their leading '*' into a '/'.
var bundleName = "demo_1";

var faceActionCheck = function(action, face) {
	switch (action) {
		
			case "MouthOpen":
				return face.mouthOpen > 0.4;
				break;

			case "Blink":
				return face.eyeBlink > 0.6;
				break;

			case "BrowRaise":
				return face.browRaise > 0.5;
				break;

			case "Pout":
				return face.mouthPucker > 0.5;
				break;

			case "Nod":
				return Math.abs(face.pitchSpeed) > 0.2;
				break;

			case "HeadShake":
				return Math.abs(face.yawSpeed) > 0.3;
				break;

		default:
			return false;
	}
};

var backgroundSegmentation = false;
var segmentationShader = "";
//back#1ground_seg
backgroundSegmentation = true;
//*/
//back#2ground_seg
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
