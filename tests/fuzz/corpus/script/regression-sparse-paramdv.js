var nodes2d = { Render: function(params) { var a = []; a.length = 4294967295; a[7] = 1; return mxItemSetParamdv(0, 'v', a); } };
