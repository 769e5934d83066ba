var nodes2d = {
	Render: function(params) { return 1; },
	CheckAction: function(action, face) { var t = Date.now(); while (Date.now() - t < 45) {} return false; }
};
function setParam(name, value) { var t = Date.now(); while (Date.now() - t < 45) {} return 1; }
function getParam(name) { var t = Date.now(); while (Date.now() - t < 45) {} return 1; }
