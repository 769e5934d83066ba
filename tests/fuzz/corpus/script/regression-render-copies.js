var s = 'x'; for (var i = 0; i < 20; ++i) s += s;
var nodes2d = { Render: function(params) { for (var k = 0; k < 800; ++k) mxItemSetParams(0, 'v' + params.frame + '_' + k, s); return 1; } };
