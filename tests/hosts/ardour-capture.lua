ardour {
	["type"]    = "dsp",
	name        = "Crannock Host Test Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Crannock tests",
	description = [[Passes stereo audio through unchanged; once armed, copies the next second of
it into its shared memory for the session script (tests/hosts/ardour-session.lua) to read.]]
}

-- Shared memory, in 4-byte slots:
--   0  state: 0 idle, 1 armed (set by the session script), 2 full (set here)
--   1  frames captured so far (reset by the session script before it arms)
--   2  frames run through, counting up from 0
--   3  capacity in frames (one second at the session rate)
--   8  channel 1's samples (capacity floats), then channel 2's
-- The session script writes slots 0 and 1 only while the state is not 1; while it is 1 only
-- this processor writes. The memory is allocated here, outside the process thread.
local header = 8
local frames = 0

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	frames = math.floor (rate)
	local shm = self:shmem ()
	shm:allocate (header + 2 * frames)
	shm:clear ()
	shm:atomic_set_int (3, frames)
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	local shm = self:shmem ()
	shm:atomic_set_int (2, shm:atomic_get_int (2) + n_samples)
	local armed = shm:atomic_get_int (0) == 1
	local pos = shm:atomic_get_int (1)
	local n = armed and math.min (n_samples, frames - pos) or 0
	local audio = ARDOUR.DataType ("audio")
	for c = 1, 2 do
		local ib = in_map:get (audio, c - 1)
		local ob = out_map:get (audio, c - 1)
		local store = header + (c - 1) * frames + pos
		if ib ~= ARDOUR.ChanMapping.Invalid then
			if n > 0 then
				ARDOUR.DSP.copy_vector (shm:to_float (store), bufs:get_audio (ib):data (offset), n)
			end
			if ob ~= ARDOUR.ChanMapping.Invalid and ob ~= ib then
				ARDOUR.DSP.copy_vector (bufs:get_audio (ob):data (offset), bufs:get_audio (ib):data (offset), n_samples)
			end
		else
			if n > 0 then ARDOUR.DSP.memset (shm:to_float (store), 0, n) end
			if ob ~= ARDOUR.ChanMapping.Invalid then bufs:get_audio (ob):silence (n_samples, offset) end
		end
	end
	if armed then
		shm:atomic_set_int (1, pos + n)
		if pos + n >= frames then shm:atomic_set_int (0, 2) end
	end
end
