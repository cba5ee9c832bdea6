-- Second Ardour process: loads the session and bounces the track through
-- its processors, latency-compensated, to interchange/DIR/audiofiles/bounced.wav.
-- ardour7-lua -- bounce_track.lua DIR NAME FRAMES
local dir, name, frames = arg[1], arg[2], tonumber(arg[3])

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session(dir, name), "cannot load the session")
local track = nil
for route in Session:get_tracks():iter() do track = route:to_track() end
assert(track ~= nil and not track:isnil(), "the session has no track")
-- Let the engine run a few cycles first, so that the plug-in has seen at
-- least a window of silence whatever the timing: a running host keeps its
-- plug-ins processing between their activation and the bounce.
assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "the engine does not run")
local bounced = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false,
                                   "bounced")
assert(not bounced:isnil() and bounced:length():samples() == frames, "the bounce failed")
close_session()
