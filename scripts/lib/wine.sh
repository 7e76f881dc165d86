# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: the
# environment every run gets, the set-up of a new prefix, the display's
# scaling, and the end of the prefix's server. Each function takes the
# folder its logs go to: Wine's output goes to files, since its server keeps
# inherited pipes open after the program has ended and a reader on a pipe
# would wait for it.

export WINEARCH=win64
# No Mono or Gecko installer dialogs, no debug chatter: nothing may wait for
# an answer, and the output stays readable.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
export WINEDEBUG=-all

# Ends the server of WINEPREFIX and every Wine process under it, and waits
# for them; no other prefix is touched.
wine_end_server() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# Runs one step of the prefix's set-up, its output (with Wine's own error
# messages) into the file $1; on failure says what could not be done, $2,
# with the step's exit status and output.
wine_setup_step() {
  local log=$1 what=$2 status=0
  shift 2
  WINEDEBUG=err+all "$@" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] && return 0
  echo "wine: could not $what (exit status $status):" >&2
  cat "$log" >&2
  return 1
}

# Makes the prefix WINEPREFIX names when it is not there yet (about 10 s),
# set up as the tests and the benchmark need it.
wine_prefix_init() {
  local logs=$1
  [ -d "$WINEPREFIX" ] && return 0
  echo "creating a Wine prefix (about 10 s)..."
  wine_setup_step "$logs/wineboot.log" "create the Wine prefix" wine wineboot --init || return 1
  # Wine's windows are left unmanaged: without a window manager, hiding or
  # destroying a managed window waits two seconds for a manager that never
  # answers, and with one, its focus rules refuse a test that activates its
  # own windows. Wine then draws the frames and handles focus itself, as
  # Windows does.
  wine_setup_step "$logs/reg-managed.log" "leave Wine's windows unmanaged" \
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f || return 1
  # Sizable windows get the side frames of Windows 10 and 11 at 100 %: 8
  # pixels, Wine's 4 plus a padded border of 4 (in twips, -15 per pixel).
  # The release's default x_adjustment is made for them.
  wine_setup_step "$logs/reg-border.log" "set the windows' side frames" \
    wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v PaddedBorderWidth /t REG_SZ \
    /d -60 /f
}

# The display's scaling as Windows keeps it, the system's DPI (96 at
# 100 %). Read when the Wine server starts: this waits for the server to end,
# so that the next program starts one that reads it.
wine_set_scaling() {
  local dpi=$1 logs=$2
  wine_setup_step "$logs/reg-dpi.log" "set the display's scaling" \
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f || return 1
  wineserver -w
}
