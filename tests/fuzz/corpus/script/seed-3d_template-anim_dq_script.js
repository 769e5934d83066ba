// Playback script of the skeleton animations of a bundle (dual-quaternion keys, anim_dq_vert.glsl).
//
// Each animation <name> ships <name>_dq.bin (frames x bones x 8 half floats: rotation x, y, z, w,
// translation x, y, z, uniform scale), <name>.json (frame_num, cluster_num, fps, triggerstart,
// startaction, betriggered, isactiveonce, needkeepfaceaction, triggerend, endaction, looptype,
// loopcnt, triggerNextNodes, root, physical) and binding.json (animation name -> mesh name).
//
// Interface with the renderer (plain ECMAScript 5, no host objects needed):
//   createPlayer(desc) -> player            desc is the parsed <name>.json
//   update(player, timeSec, faceVisible, startActive, endActive) -> state
//       advances the player to timeSec (seconds since the bundle started) and returns
//       {playing: bool, frame: int, next: int, blend: 0..1, finished: bool}; the renderer
//       blends the keys of frame and next by blend and hands them to bones[]
//   reset(player)                           back to the waiting state
//
// Trigger names: "always" (starts at once), "newface" (starts when a face appears),
// "faceaction" (starts while startActive); the end trigger "faceaction" stops while endActive,
// "facelost" stops when the face goes. Loop types: "loop" (endless), "once" / "count"
// (loopcnt passes, then the last frame is held).

function createPlayer(desc) {
	return {
		frames: Math.max(1, desc.frame_num | 0),
		fps: desc.fps > 0 ? desc.fps : 25,
		startTrigger: String(desc.triggerstart || "always").toLowerCase(),
		endTrigger: String(desc.triggerend || "").toLowerCase(),
		loopType: String(desc.looptype || "loop").toLowerCase(),
		loopCount: Math.max(1, desc.loopcnt | 0),
		activeOnce: desc.isactiveonce == 1,
		started: -1,
		sawFace: false,
		done: false,
		ranOnce: false
	};
}

function reset(player) {
	player.started = -1;
	player.done = false;
	player.sawFace = false;
}

function shouldStart(player, faceVisible, startActive) {
	if (player.activeOnce && player.ranOnce)
		return false;
	switch (player.startTrigger) {
		case "newface":
			return faceVisible && !player.sawFace;
		case "faceaction":
			return startActive;
		default:
			return true;
	}
}

function shouldEnd(player, faceVisible, endActive) {
	switch (player.endTrigger) {
		case "faceaction":
			return endActive;
		case "facelost":
			return !faceVisible;
		default:
			return false;
	}
}

function update(player, timeSec, faceVisible, startActive, endActive) {
	var idle = {playing: false, frame: 0, next: 0, blend: 0, finished: player.done};
	if (player.started < 0) {
		if (!shouldStart(player, faceVisible, startActive)) {
			player.sawFace = faceVisible;
			return idle;
		}
		player.started = timeSec;
		player.ranOnce = true;
		player.done = false;
	}
	player.sawFace = faceVisible;
	if (shouldEnd(player, faceVisible, endActive)) {
		reset(player);
		player.sawFace = faceVisible;
		return idle;
	}
	var pos = (timeSec - player.started) * player.fps;
	var total = player.frames;
	if (player.loopType !== "loop" && pos >= total * player.loopCount - 1) {
		player.done = true;
		return {playing: true, frame: total - 1, next: total - 1, blend: 0, finished: true};
	}
	var whole = Math.floor(pos);
	var frame = whole % total;
	return {playing: true, frame: frame, next: (frame + 1) % total, blend: pos - whole,
		finished: false};
}
