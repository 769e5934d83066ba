var nodes2d = {
	Init: function(params) { return 1; },
	Render: function(params) {
		try { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac'); } catch (e) { print(e); }
		return 1;
	}
};
