// Sarvik bundle script: draws the avatar described by sarvik_avatar.bin (supplied by the
// project's fcopy folder).
var sarvik = {
	avatar: "sarvik_avatar.bin",
	Init: function(params) {
		return 1;
	},
	Render: function(params) {
		return 1;
	}
};
