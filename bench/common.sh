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
