var nodes2d = { Render: function(params) { throw new Error('x'.repeat(1 << 20) + params.frame); } };
