# xvfb.sh - sourced by the scripts that need an X server of their own.

# Starts a private Xvfb on a display number it picks itself (-displayfd), so
# it never meets another server on this machine, and exports DISPLAY. Its
# process id is left in $xvfb for the caller's cleanup. Ends the script when
# the server does not start.
start_private_xvfb() {
    _xvfb_fifo=$(mktemp -u)
    mkfifo "$_xvfb_fifo"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$_xvfb_fifo" >/dev/null 2>&1 &
    xvfb=$!
    _xvfb_display=$(head -n 1 "$_xvfb_fifo")
    rm -f "$_xvfb_fifo"
    if [ -z "$_xvfb_display" ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    DISPLAY=":$_xvfb_display"
    export DISPLAY
}
