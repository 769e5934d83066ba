var s = 'x'.repeat(8 << 20);
for (var i = 0; i < 3000; ++i) mxItemSetParams(0, 'p' + i, s);
