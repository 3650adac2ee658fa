-- Ardour's own view of its Linux VST plug-ins, for readme-install.sh, run by ardour7-lua:
--   ardour7-lua ardour-plugin-list.lua path   prints "path|FOLDERS": the folders Ardour searches
--                                             (colon-separated, as its configuration holds them)
--   ardour7-lua ardour-plugin-list.lua list   starts the dummy backend, on which Ardour reads its
--                                             plug-in cache as its plug-in manager does after a
--                                             scan, and prints one line per Linux VST plug-in it
--                                             lists: "plugin|NAME|CREATOR|UNIQUE-ID|FILE"
-- Any failure ends with a line starting "FAIL:" and a non-zero exit.

local function fail (what)
	print ("FAIL: " .. what)
	os.exit (1)
end

local mode = arg[1]
if mode == "path" then
	print ("path|" .. ARDOUR.config ():get_plugin_path_lxvst ())
elseif mode == "list" then
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if not backend then fail ("no dummy backend") end
	if AudioEngine:start (false) ~= 0 then fail ("the dummy backend did not start") end
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.LXVST then
			print (string.format ("plugin|%s|%s|%s|%s", p.name, p.creator, p.unique_id, p.path))
		end
	end
	AudioEngine:stop (false)
	print ("listed")
else
	fail ("usage: path | list")
end
