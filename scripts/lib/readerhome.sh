# The reader's folder (LUMOPAGE_HOME) that scripts/run gives the reader: which of its programs
# to start, and whether the reader or its updater still runs there. Sourced by scripts/run.

# The mark of a stand-in written by install_stand_ins.
readerhome_mark="# lumopage stand-in: runs the build's program until an update puts its own here"

# Puts a stand-in for the reader and for the updater into the reader's folder where it holds
# no program of its own: a script that runs the build's program. The reader starts the
# updater from its folder and the updater starts the reader from there, so both find one;
# a program an update wrote there is left alone and is what runs from then on.
install_stand_ins() {
  local home="$1" program="$2" name
  for name in lumopage update; do
    [ -x "$program/$name" ] || continue
    if [ -e "$home/$name" ] && ! grep -qxF "$readerhome_mark" "$home/$name" 2>/dev/null; then
      continue
    fi
    printf '#!/bin/bash\n%s\nexec %q "$@"\n' "$readerhome_mark" "$program/$name" \
      > "$home/$name.tmp"
    chmod 755 "$home/$name.tmp"
    mv -f "$home/$name.tmp" "$home/$name"
  done
}

# Whether the file is the reader folder's own program, put there by an update.
is_own_program() {
  [ -x "$1" ] && ! grep -qxF "$readerhome_mark" "$1" 2>/dev/null
}

# The process ids of the readers and updaters that run with this reader folder: processes
# named lumopage or update whose LUMOPAGE_HOME is the folder (others of the same name, run
# for another folder, do not count).
home_pids() {
  local home="$1" dir name
  for dir in /proc/[0-9]*; do
    # A builtin read: this runs for every process, every half second.
    read -r name 2>/dev/null < "$dir/comm" || continue
    case "$name" in
      lumopage | update) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' < "$dir/environ" 2>/dev/null | grep -qxF "LUMOPAGE_HOME=$home"; then
      echo "${dir#/proc/}"
    fi
  done
}

# Returns once no reader or updater runs with this reader folder: the reader that hands over
# to the updater ends first, and the updater starts the reader again before it ends.
wait_home_idle() {
  local home="$1"
  while [ -n "$(home_pids "$home")" ]; do
    sleep 0.5
  done
}
