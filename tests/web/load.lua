-- wrk script: POSTs the day page's form (the body comes from the test) and
-- looks at every response, since wrk itself only counts them.
-- MEROLIN_LOAD_BODY: the form data; MEROLIN_LOAD_PER_THREAD: responses after
-- which a thread stops, so the run is bounded in count as well as by -d.
wrk.method = "POST"
wrk.body = os.getenv("MEROLIN_LOAD_BODY")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local cap = tonumber(os.getenv("MEROLIN_LOAD_PER_THREAD"))

-- A thread that has stopped does not shorten the run (wrk waits out -d),
-- so the rate is taken from our own clock: first start to last response.
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } merolin_clock_time;
int clock_gettime(int clock, merolin_clock_time* t);
]]
local clock_now = ffi.new("merolin_clock_time")
local function now()
  ffi.C.clock_gettime(1, clock_now)  -- CLOCK_MONOTONIC
  return tonumber(clock_now.tv_sec) + tonumber(clock_now.tv_nsec) / 1e9
end

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

-- Per-thread counters and times, read by done() through thread:get.
responses, not_ok, incomplete, error_pages, unbarred = 0, 0, 0, 0, 0
started, finished = 0, 0

function init(args)
  started = now()
end

function response(status, headers, body)
  responses = responses + 1
  if status ~= 200 then not_ok = not_ok + 1 end
  if body:sub(-8) ~= "</html>\n" then
    incomplete = incomplete + 1
  elseif not body:find("<form name='TOLV'", 1, true) then
    error_pages = error_pages + 1
  elseif not body:find("bgcolor='#e63c3c'", 1, true) then
    unbarred = unbarred + 1  -- a day page without the schedule's bars
  end
  finished = now()
  if responses >= cap then wrk.thread:stop() end
end

function done(summary, latency, requests)
  local total = {responses = 0, not_ok = 0, incomplete = 0, error_pages = 0, unbarred = 0}
  local first, last = math.huge, 0
  for _, thread in ipairs(threads) do
    for name in pairs(total) do total[name] = total[name] + thread:get(name) end
    first = math.min(first, thread:get("started"))
    last = math.max(last, thread:get("finished"))
  end
  local seconds = last > first and last - first or 0
  local e = summary.errors
  io.write(string.format(
    "merolin-load: checked=%d not_ok=%d incomplete=%d error_pages=%d unbarred=%d socket_errors=%d\n",
    total.responses, total.not_ok, total.incomplete, total.error_pages, total.unbarred,
    e.connect + e.read + e.write + e.timeout))
  io.write(string.format(
    "merolin-load: responses=%d seconds=%.3f req_per_s=%.1f latency_ms mean=%.2f p50=%.2f p90=%.2f p99=%.2f max=%.2f\n",
    total.responses, seconds, seconds > 0 and total.responses / seconds or 0,
    latency.mean / 1e3, latency:percentile(50) / 1e3, latency:percentile(90) / 1e3,
    latency:percentile(99) / 1e3, latency.max / 1e3))
end
