# signals.bash: the signal relay of tools/menu, tools/wine and
# tools/wine-prefix, which source it.  Each runs its steps one at a time as
# its child, through run, and waits for it: a HUP, INT, QUIT or TERM then
# goes to that child, through pass_on, which a script may define anew, and
# once the script has stopped its work, leave_if_signalled leaves as killed
# by the first of them.  A script that is killed as a whole, with its
# children, is thus told apart from one whose program failed.
received= trapped= child=
for relayed in HUP INT QUIT TERM; do
    trap "received=\${received:-$relayed} trapped=yes; pass_on $relayed" "$relayed"
done
unset relayed

signal_child() {
    [ -z "$child" ] || kill -"$1" "$child" 2>/dev/null || true
}
pass_on() {
    signal_child "$1"
}

# run COMMAND...: runs it as this script's child, on this stdin, and waits
# for it, also through signals; its status goes to $status.  After a signal
# it starts nothing.  The child is started in the background, so that a
# trap runs at once and not once the child has ended, and with INT and QUIT
# as this script has them, which bash would otherwise ignore in it.
run() {
    status=1
    [ -z "$received" ] || return 0
    (trap - INT QUIT; exec "$@") <&0 &
    child=$!
    # A signal that came before the child was known.
    [ -z "$received" ] || pass_on "$received"
    # A signal's trap cuts the wait short, and the child is waited for
    # again while it is there.  When the signal also ends the child, bash
    # now and then reaps it without noting that it has ended, and would
    # wait for it forever: so a child that the system no longer knows is
    # not waited for again, and its status is that of the cut wait, 128 and
    # the signal's number, as the signal decides what follows anyway.  The
    # wait names the child: wait -n, once the child is reaped, waits for any
    # other, such as a process substitution.  Nor is jobs asked whether it
    # still runs: it may list a child already reaped.  Until the wait has
    # ended, the child is signalled by its pid: Linux gives pids out in
    # turn, and a freed one again only after the rest of the range.
    trapped=yes
    while [ -n "$trapped" ]; do
        trapped= status=0
        wait "$child" || status=$?
        [ -z "$trapped" ] || kill -0 "$child" 2>/dev/null || break
    done
    child=
}

# Bash ignores a QUIT of its own, and sh does not.
leave_if_signalled() {
    [ -n "$received" ] || return 0
    trap - "$received"
    exec sh -c 'kill -s "$1" $$' sh "$received"
}
