-- Headless Ardour session for the host tests, run by ardour7-lua on the dummy backend:
--   ardour7-lua ardour-session.lua NAME WORKDIR PARAMS [INDEX=VALUE ...]
-- Builds a stereo bus fed by Ardour's bundled sine generator ("SinGen", 1 kHz, -18 dBFS),
-- inserts the Linux VST plug-in called NAME after it (which must show PARAMS parameters), sets
-- the given parameters (index from 0, normalised value 0..1), and after the plug-in the capture
-- processor "Crannock Host Test Capture" (ardour-capture.lua, on Ardour's script path). The
-- engine runs in real time, transport stopped: the bus's processors run every cycle. One second
-- of what the capture processor hears is written to WORKDIR/input.wav with the plug-in
-- deactivated (Ardour passes the audio through) and to WORKDIR/output.wav with it active, as
-- 32-bit float WAV files at the session rate.
--
-- Ardour's headless export (Session:simple_export) is not used: on a loaded machine it corrupts
-- luasession's heap at random, with or without a plug-in in the session (aborts in the export
-- machinery and in the session's teardown).
-- Any failure ends with a line starting "FAIL:" and a non-zero exit.

local name, workdir, params = arg[1], arg[2], tonumber (arg[3])
local rate = 48000
-- Bound on each wait for the process thread, in seconds of wall time; the capture itself takes
-- one second.
local patience = 30

local function fail (what)
	print ("FAIL: " .. what)
	os.exit (1)
end
if not name or not workdir or not params then
	fail ("usage: NAME WORKDIR PARAMS [INDEX=VALUE ...]")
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

for i = 4, #arg do
	local index, value = string.match (arg[i], "^(%d+)=([%d.]+)$")
	if not index then fail ("bad parameter setting '" .. arg[i] .. "'") end
	if not ARDOUR.LuaAPI.set_processor_param (amp, tonumber (index), tonumber (value)) then
		fail ("cannot set parameter " .. index)
	end
	print (string.format ("parameter %s (%s) = %s", index, plugin:parameter_label (tonumber (index)), value))
end

local cap = ARDOUR.LuaAPI.new_luaproc (Session, "Crannock Host Test Capture")
if cap:isnil () then fail ("the capture processor (ardour-capture.lua) is not on Ardour's script path") end
if bus:add_processor_by_index (cap, 2, nil, true) ~= 0 then fail ("cannot insert the capture processor") end
local chain = {}
for i = 0, 2 do
	local p = bus:nth_plugin (i)
	chain[#chain + 1] = p:isnil () and "-" or p:display_name ()
end
print ("bus processors: " .. table.concat (chain, ", "))
if chain[2] ~= amp:display_name () or chain[3] ~= cap:display_name () then
	fail ("the capture processor does not follow the plug-in")
end
local shm = cap:to_insert ():plugin (0):to_luaproc ():shmem ()
local frames = shm:atomic_get_int (3)
if frames ~= rate then fail ("the capture processor holds " .. frames .. " frames, not " .. rate) end

local function await (what, done)
	local deadline = os.time () + patience
	while not done () do
		if os.time () > deadline then fail (what .. " took more than " .. patience .. " s") end
		sleep (0.01)
	end
end

-- A processor's (de)activation reaches the process thread at the start of its next cycle, and
-- SinGen's level glides in from silence over about 0.25 s after its insertion: half a second
-- after either, the bus plays its steady sound.
local function settle ()
	local start = shm:atomic_get_int (2)
	await ("half a second of processing", function () return shm:atomic_get_int (2) - start >= rate // 2 end)
end

-- 32-bit float WAV (format tag 3), two channels, interleaved.
local function write_wav (path, left, right)
	local f = io.open (path, "wb")
	if not f then fail ("cannot write " .. path) end
	local bytes = frames * 8
	f:write ("RIFF", string.pack ("<I4", 4 + 26 + 12 + 8 + bytes), "WAVE",
	         "fmt ", string.pack ("<I4I2I2I4I4I2I2I2", 18, 3, 2, rate, rate * 8, 8, 32, 0),
	         "fact", string.pack ("<I4I4", 4, frames),
	         "data", string.pack ("<I4", bytes))
	local block = {}
	for i = 1, frames do
		block[#block + 1] = string.pack ("<ff", left[i], right[i])
		if #block == 4096 or i == frames then
			f:write (table.concat (block))
			block = {}
		end
	end
	if not f:close () then fail ("cannot write " .. path) end
end

local function capture (file)
	settle ()
	shm:atomic_set_int (1, 0)
	shm:atomic_set_int (0, 1)
	await ("capturing one second", function () return shm:atomic_get_int (0) == 2 end)
	local path = workdir .. "/" .. file .. ".wav"
	write_wav (path, shm:to_float (8):array (), shm:to_float (8 + frames):array ())
	shm:atomic_set_int (0, 0)
	print ("captured " .. path)
end

amp:deactivate ()
if amp:active () then fail ("the plug-in did not deactivate") end
capture ("input")
amp:activate ()
if not amp:active () then fail ("the plug-in did not activate") end
capture ("output")
print ("captures written")

-- Ardour tears the session's routes and processors down in close_session (); a Lua reference
-- still held then is collected later and frees an object that is already gone (a crash in
-- IO's and Stripable's destructors). Drop every reference to the session's objects and let
-- the collector run while the session is still open.
shm, cap, plugin, insert, amp, gen, bus, routes = nil, nil, nil, nil, nil, nil, nil, nil
collectgarbage ()
collectgarbage ()
close_session ()
backend = nil
collectgarbage ()
quit ()
