-- Drives Ardour headless (ardour7-lua) for the host tests: builds a session
-- with the plug-in on a stereo track, sets parameters through Ardour's own
-- API, saves, reopens and reads them back.
--
--   create DIR NAME TYPE ID SECONDS [PARAMETER=VALUE]...
--     a 48 kHz session with one stereo track "Mix" holding the plug-in
--     (TYPE LV2 or VST3, ID its URI or unique ID), the values set on it,
--     and SECONDS of silence recorded on the track (its region, whose
--     files the caller may replace); saved and closed
--   reopen DIR NAME [PARAMETER]...
--     opens the session again
--
-- Both print each named parameter's value as Ardour holds it (an LV2 port's
-- value, a VST3 parameter's normalised one), one "value<TAB>NAME<TAB>VALUE"
-- line each. Parameters are named as the plug-in names them.

local mode, dir, name = arg[1], arg[2], arg[3]

local function fail(message)
  print("error\t" .. message)
  os.exit(1)
end

local function start_engine()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  if backend:isnil() then fail("no dummy audio backend") end
  backend:set_device_name("Silence")
  if AudioEngine:start(false) ~= 0 then fail("the audio engine did not start") end
end

-- The control input whose name is `label`: its number among the inputs,
-- which is how Ardour's API addresses it.
local function control_named(plugin, label)
  for i = 0, plugin:parameter_count() - 1 do
    local id, ok = plugin:nth_parameter(i, false)
    if not ok then break end
    if plugin:parameter_is_input(id) and plugin:parameter_label(id) == label then return i end
  end
  fail("the plug-in has no control named '" .. label .. "'")
end

local function report(insert, labels)
  local plugin = insert:plugin(0)
  for _, label in ipairs(labels) do
    local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, control_named(plugin, label), false)
    print("value\t" .. label .. "\t" .. string.format("%.9g", value))
  end
end

local function settle()
  -- Parameter changes reach the plug-in in the process thread's next cycles.
  ARDOUR.LuaAPI.usleep(300000)
end

start_engine()

if mode == "create" then
  local type_name, id, seconds = arg[4], arg[5], tonumber(arg[6])
  local session = create_session(dir, name, 48000)
  if session == nil then fail("cannot create the session") end
  local track = session:new_audio_track(2, 2, nil, 1, "Mix", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local processor = ARDOUR.LuaAPI.new_plugin(session, id, ARDOUR.PluginType[type_name], "")
  if processor:isnil() then fail("Ardour cannot load the " .. type_name .. " plug-in " .. id) end
  track:add_processor_by_index(processor, 0, nil, true)
  local insert = processor:to_insert()

  local labels = {}
  for i = 7, #arg do
    local label, value = string.match(arg[i], "^(.-)=(.*)$")
    if not ARDOUR.LuaAPI.set_plugin_insert_param(insert, control_named(insert:plugin(0), label), tonumber(value)) then
      fail("cannot set " .. label)
    end
    labels[#labels + 1] = label
  end
  settle()

  if seconds > 0 then
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    session:maybe_enable_record(false)
    session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
    session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    settle()
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  end

  report(insert, labels)
  if session:save_state("", false, false, false, false, false) ~= 0 then fail("cannot save the session") end
  close_session()
elseif mode == "reopen" then
  local session = load_session(dir, name)
  if session == nil then fail("cannot open the session") end
  settle()
  local processor = session:route_by_name("Mix"):nth_plugin(0)
  if processor:isnil() then fail("the reopened session has lost the plug-in") end
  local labels = {}
  for i = 4, #arg do labels[#labels + 1] = arg[i] end
  report(processor:to_insert(), labels)
  close_session()
else
  fail("unknown mode " .. tostring(mode))
end
