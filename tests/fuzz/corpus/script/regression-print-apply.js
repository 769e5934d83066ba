var s = 'x'.repeat(4 << 20), all = [];
for (var i = 0; i < 1000; ++i) all.push(s);
var nodes2d = { Render: function(params) { print.apply(null, all); return 1; } };
