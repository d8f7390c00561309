# What the benchmark scripts share; sourced, not run.

# A TCP port that is free on the loopback now.
free_port() { node -e 's=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }

# Waits up to 10 s until 127.0.0.1:PORT accepts connections.
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0; sleep 0.05; done; return 1; }

# write_config FILE HTTP_PORT PUSH_PORT HTTPS_PORT: a config.ini for a
# headless Pelquin that serves the loopback only.
write_config() {
  mkdir -p "$(dirname "$1")"
  printf '[Ports]\r\nwebapiPort: %s\r\nsocketioPort: %s\r\n[Https]\r\nwebapiPort: %s\r\n[Access]\r\nLocalhostOnly: true\r\nenableUI: false\r\n' \
    "$2" "$3" "$4" > "$1"
}

# cpu_ms PID: processor time of the process (user plus system), in ms.
cpu_ms() { echo $(( $(awk '{print $14 + $15}' "/proc/$1/stat") * 1000 / $(getconf CLK_TCK) )); }

# start_pelquin INSTALL_DIR WORK HTTP_PORT PUSH_PORT HTTPS_PORT [NAME=VALUE...]:
# a headless Pelquin on those ports (its data folder under WORK, the
# stand-in reader attached, the NAME=VALUE pairs in its environment, its
# standard output to $pelquin_stdout or nowhere); sets pelquin_pid and
# waits until HTTP_PORT answers.
start_pelquin() {
  local install_dir=$1 work=$2 http=$3 push=$4 https=$5
  shift 5
  write_config "$work/appdata/Morvenca/config.ini" "$http" "$push" "$https"
  export PELQUIN_SIM_DIR="$work/sim"
  "$install_dir/pelquin-sim" reader attach 1001 >/dev/null
  (cd "$install_dir" && exec env APPDATA="$work/appdata" "$@" ./Pelquin \
     >"${pelquin_stdout:-/dev/null}" 2>/dev/null) &
  pelquin_pid=$!
  wait_port "$http" || { echo "Pelquin did not start (is another instance running?)" >&2; return 1; }
}
