var a = 'x'.repeat(4 << 20), b = a + 'y';
var nodes2d = { Render: function(params) { var n = 0; for (var i = 0; i < 1000; ++i) if (a < b) ++n; return 1; } };
