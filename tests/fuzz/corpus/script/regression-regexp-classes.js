var r = new RegExp('[\\u0000-\\uffff]'.repeat(1000), 'i');
var nodes2d = { Init: function(params) { return 1; } };
