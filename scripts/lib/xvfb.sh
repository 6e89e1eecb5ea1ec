# xvfb.sh - sourced, after common.sh, by the scripts that need an X server
# of their own.

# Starts a private Xvfb on a display number it picks itself (-displayfd), so
# it never meets another server on this machine, exports DISPLAY and stops
# the server when the script ends. Its process id is left in $xvfb. Ends the
# script when the server does not start.
start_private_xvfb() {
    need_tools Xvfb
    _xvfb_fifo=$(mktemp -u)
    mkfifo "$_xvfb_fifo"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$_xvfb_fifo" >/dev/null 2>&1 &
    xvfb=$!
    at_exit "kill $xvfb 2>/dev/null"
    _xvfb_display=$(head -n 1 "$_xvfb_fifo")
    rm -f "$_xvfb_fifo"
    [ -n "$_xvfb_display" ] || fail "Xvfb did not start"
    DISPLAY=":$_xvfb_display"
    export DISPLAY
}
