-- wrk script: POSTs the day page's form and compares every response with
-- the expected page, since wrk itself only counts them. Run it with one
-- connection per thread: each thread then sends exactly its share of the
-- requests and none is left running when it stops.
--   MEROLIN_LOAD_BODY      the form data
--   MEROLIN_LOAD_EXPECT    a file holding the expected response body
--   MEROLIN_LOAD_REQUESTS  the number of requests in all
--   MEROLIN_LOAD_THREADS   the number of threads (wrk's -t)
-- A thread that has its share writes "merolin-load: thread done"; wrk
-- itself waits out its -d, so the caller ends it with SIGINT once every
-- thread is done.
wrk.method = "POST"
wrk.body = os.getenv("MEROLIN_LOAD_BODY")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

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
local total_requests = tonumber(os.getenv("MEROLIN_LOAD_REQUESTS"))
local thread_count = tonumber(os.getenv("MEROLIN_LOAD_THREADS"))
function setup(thread)
  table.insert(threads, thread)
  local index = #threads
  local share = math.floor(total_requests / thread_count)
  if index <= total_requests % thread_count then share = share + 1 end
  thread:set("share", share)
end

-- Per-thread counters and times, read by done() through thread:get.
responses, not_ok, differing = 0, 0, 0
started, finished = 0, 0
first_difference = ""
local expected

function init(args)
  local file = assert(io.open(os.getenv("MEROLIN_LOAD_EXPECT"), "rb"))
  expected = file:read("*a")
  file:close()
  started = now()
end

function response(status, headers, body)
  responses = responses + 1
  if status ~= 200 then
    not_ok = not_ok + 1
  elseif body ~= expected then
    differing = differing + 1
    if first_difference == "" then first_difference = body:sub(1, 300) end
  end
  finished = now()
  if responses >= share then
    io.write("merolin-load: thread done\n")
    io.flush()
    wrk.thread:stop()
  end
end

function done(summary, latency, requests)
  local total = {responses = 0, not_ok = 0, differing = 0}
  local first, last = math.huge, 0
  local difference = ""
  for _, thread in ipairs(threads) do
    for name in pairs(total) do total[name] = total[name] + thread:get(name) end
    first = math.min(first, thread:get("started"))
    last = math.max(last, thread:get("finished"))
    if difference == "" then difference = thread:get("first_difference") end
  end
  local seconds = last > first and last - first or 0
  local e = summary.errors
  io.write(string.format(
    "merolin-load: checked=%d not_ok=%d differing=%d socket_errors=%d\n",
    total.responses, total.not_ok, total.differing, e.connect + e.read + e.write + e.timeout))
  io.write(string.format(
    "merolin-load: seconds=%.3f req_per_s=%.1f mean_ms=%.2f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
    seconds, seconds > 0 and total.responses / seconds or 0,
    latency.mean / 1e3, latency:percentile(50) / 1e3, latency:percentile(90) / 1e3,
    latency:percentile(99) / 1e3, latency.max / 1e3))
  if difference ~= "" then io.write("merolin-load: first differing body: " .. difference .. "\n") end
end
