# Sourced by the extras' run scripts from the checkout's top:
#   . bench/extras_bench_prelude.sh <benchmark target> <output file name>
# Builds the target (Release, GUI-free) in BUILD_DIR (default build-rel; JOBS
# default 2), sets `build`, `bin`, `out` (emptied, in the build folder) and
# `status` (0), defines run() (the benchmark's lines to the screen and to out,
# status 1 when it fails) and writes the load before.
build=${BUILD_DIR:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXTOR_BUILD_GUI=OFF -DVEXTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "$1" >/dev/null
bin="$build/bench/$1"
out="$build/$2"
: >"$out"
status=0
run() { "$bin" "$@" | tee -a "$out" || status=1; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out"
