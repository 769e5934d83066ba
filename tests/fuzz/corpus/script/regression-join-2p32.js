var a = []; a.length = 4294967295;
var nodes2d = { Render: function(params) { return a.join().length > 0 ? 1 : 0; } };
