// Hand-gesture trigger script: reads the gesture model named in config.json.
var handTrigger = {
	config: "config.json",
	Init: function(params) {
		return 1;
	},
	OnGesture: function(id, score) {
		return score > 0;
	}
};
