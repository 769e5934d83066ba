mxItemSetParams(0, 'big', 'x'.repeat(1 << 20));
var nodes2d = { Render: function(params) { for (;;) mxItemGetParams(0, 'big'); } };
