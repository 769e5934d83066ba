var t = Date.now(); while (Date.now() - t < 380) {}
var nodes2d = { Init: function(params) { var t = Date.now(); while (Date.now() - t < 380) {} return 1; } };
