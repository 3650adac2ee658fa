-- Headless Ardour session for the host tests, run by ardour7-lua on the dummy backend:
--   ardour7-lua ardour-session.lua NAME WORKDIR PRESET-ID PARAMS [INDEX=VALUE ...]
-- Builds a stereo bus fed by Ardour's bundled sine generator ("SinGen", 1 kHz, -18 dBFS),
-- inserts the Linux VST plug-in called NAME after it (which must show PARAMS parameters), sets the given parameters (index from 0,
-- normalised value 0..1), and exports one second of the master bus twice through the export
-- preset PRESET-ID: WORKDIR/input.wav with the plug-in deactivated (Ardour passes the audio
-- through) and WORKDIR/output.wav with it active. Any failure ends with a line starting
-- "FAIL:" and a non-zero exit.

local name, workdir, preset, params = arg[1], arg[2], arg[3], tonumber (arg[4])
local rate = 48000

local function fail (what)
	print ("FAIL: " .. what)
	os.exit (1)
end
if not name or not workdir or not preset or not params then
	fail ("usage: NAME WORKDIR PRESET-ID PARAMS [INDEX=VALUE ...]")
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend then fail ("no dummy backend") end
backend:set_device_name ("Silence")
backend:set_sample_rate (rate)
backend:set_buffer_size (256)
if AudioEngine:start (false) ~= 0 then fail ("the dummy backend did not start") end

if not create_session (workdir .. "/session", "hosttest", rate) then fail ("cannot create a session") end

local routes = Session:new_audio_route (2, 2, nil, 1, "Amp", ARDOUR.PresentationInfo.Flag.AudioBus,
                                        ARDOUR.PresentationInfo.max_order)
if routes:size () ~= 1 then fail ("cannot add a bus") end
local bus = routes:front ()

local gen = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
if gen:isnil () then fail ("Ardour's SinGen generator is missing") end
if bus:add_processor_by_index (gen, 0, nil, true) ~= 0 then fail ("cannot insert SinGen") end

local amp = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.LXVST, "")
if amp:isnil () then fail ("Ardour does not know a Linux VST plug-in called '" .. name .. "'") end
if bus:add_processor_by_index (amp, 1, nil, true) ~= 0 then fail ("cannot insert the plug-in") end

local insert = amp:to_insert ()
local plugin = insert:plugin (0)
print (string.format ("inserted '%s' by '%s': %d parameters, audio in %d, out %d",
	plugin:name (), plugin:maker (), plugin:parameter_count (),
	insert:input_streams ():n_audio (), insert:output_streams ():n_audio ()))
if insert:input_streams ():n_audio () ~= 2 or insert:output_streams ():n_audio () ~= 2 then
	fail ("the plug-in is not wired 2 in, 2 out")
end
if plugin:parameter_count () ~= params then fail ("expected " .. params .. " parameters") end

for i = 5, #arg do
	local index, value = string.match (arg[i], "^(%d+)=([%d.]+)$")
	if not index then fail ("bad parameter setting '" .. arg[i] .. "'") end
	if not ARDOUR.LuaAPI.set_processor_param (amp, tonumber (index), tonumber (value)) then
		fail ("cannot set parameter " .. index)
	end
	print (string.format ("parameter %s (%s) = %s", index, plugin:parameter_label (tonumber (index)), value))
end

local function export (file)
	local e = Session:simple_export ()
	-- the exporter holds the session's graph: let it go before the next export
	if not e:set_preset (preset) then fail ("export preset " .. preset .. " not found") end
	e:set_name (file)
	e:set_folder (workdir)
	e:set_range (0, rate)
	if not e:check_outputs () then fail ("the master bus has no outputs to export") end
	if not e:run_export () then fail ("export of " .. file .. " failed") end
	print ("exported " .. workdir .. "/" .. file .. ".wav")
	e = nil
	collectgarbage ()
end

amp:deactivate ()
export ("input")
amp:activate ()
if not amp:active () then fail ("the plug-in did not activate") end
export ("output")
print ("exports written")

-- Ardour tears the session's routes and processors down in close_session (); a Lua reference
-- still held then is collected later and frees an object that is already gone (a crash in
-- IO's and Stripable's destructors). Drop every reference to the session's objects and let
-- the collector run while the session is still open.
plugin, insert, amp, gen, bus, routes = nil, nil, nil, nil, nil, nil
collectgarbage ()
collectgarbage ()
close_session ()
backend = nil
collectgarbage ()
quit ()
