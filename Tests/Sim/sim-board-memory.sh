# Sourced by the test scripts of the simulated programs.
# hold_board_memory <pid>: waits (at most 120 s) until the running program
# has made its simulated board's memory, keeps that memory open on
# descriptor 4 so that it can be read once the program has ended, and sets
# fd1 and fd2 to what the program's descriptors 1 and 2 are then; status 1
# when the program ended first or the bound passed.
hold_board_memory() {
  local pid="$1" i f
  fd1=""
  fd2=""
  for ((i = 0; i < 12000; ++i)); do
    for f in /proc/"$pid"/fd/*; do
      if [ "$(readlink "$f" 2>/dev/null)" = "/memfd:sim-board-memory (deleted)" ] && exec 4<"$f"; then
        fd1="$(readlink /proc/"$pid"/fd/1 2>/dev/null)"
        fd2="$(readlink /proc/"$pid"/fd/2 2>/dev/null)"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}
