# Sourced by the whole-process benchmarks: a headless sway of 1920x1080 at
# 60 Hz under the nobody user, showing `$work/bg.png`, its runtime in
# `$work/run` and its clients' in `$work/run-client`; its PID goes to `pids`.
start_sway() {
  mkdir -p "$work/run" "$work/run-client" "$work/home"
  chown 65534:65534 "$work/run" "$work/home"
  chmod 700 "$work/run" "$work/run-client"
  cat >"$work/sway.conf" <<CONF
xwayland disable
swaynag_command -
output HEADLESS-1 mode 1920x1080@60Hz pos 0 0 bg $work/bg.png center
CONF
  env -i PATH="$PATH" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$work/sway.conf" >/dev/null 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do ls "$work"/run/sway-ipc.*.sock >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 0.5
}
