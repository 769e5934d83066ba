// @gparam light_intensity {"type":"slider","min":0,"max":2,"default_value":1}
// @gparam ambient_color {"type":"color","default_r":0.3,"default_g":0.3,"default_b":0.35}
// @gparam env_map {"type":"texture","default_value":"white.png","isTex":1}
// @mparam u_name {"type":"edit","default_value":"hello"}
// @mparam u_bad {"type":
var x = 1;
