-- First of two Ardour processes: a session with one mono track holding the
-- mono Denoiser, and a whole-file region the length of the input, on a
-- source that the wrapper then replaces with the input itself. (luasession
-- has no file import; a bounce of the empty track makes a real source and
-- region to stand in for it.)
-- ardour7-lua -- create_session.lua DIR NAME RATE FRAMES URI THRESHOLD WIDTH HOLD MEASURE FLOOR
--   RELEASE
local dir, name, rate, frames, uri = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5]
local controls = { tonumber(arg[6]), tonumber(arg[7]), tonumber(arg[8]), tonumber(arg[9]),
                   tonumber(arg[10]), tonumber(arg[11]) }

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(dir, name, rate), "cannot create the session")

local track = Session:new_audio_track(1, 1, nil, 1, "Denoised", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false,
                                  "input")
assert(not region:isnil() and region:length():samples() == frames, "no stand-in region")
local playlist = track:playlist()
playlist:add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
-- Ardour's default 64-sample fades would change the edges.
for r in playlist:region_list():iter() do
  r:to_audioregion():set_fade_in_active(false)
  r:to_audioregion():set_fade_out_active(false)
end

local denoiser = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not denoiser:isnil(), "Ardour cannot load " .. uri)
assert(track:add_processor_by_index(denoiser, 0, nil, true) == 0, "cannot add the Denoiser")
-- Indices count the control ports, outputs included, from 0: threshold,
-- width, hold, measure, floor, then the latency (an output, not set) at 5,
-- then the release at 6.
for index, value in ipairs(controls) do
  local param = index <= 5 and index - 1 or index
  assert(ARDOUR.LuaAPI.set_processor_param(denoiser, param, value), "cannot set control " .. index)
end
Session:save_state("", false, false, false, false, false)
close_session()
