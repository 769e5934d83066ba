var s = 'a'.repeat(1 << 21), needle = 'a'.repeat(1 << 20) + 'b';
var nodes2d = { Render: function(params) { return s.indexOf(needle) < 0 ? 1 : 1; } };
