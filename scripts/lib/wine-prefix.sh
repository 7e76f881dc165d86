# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: a scratch
# folder ($work) with a fresh Wine prefix in it ($WINEPREFIX), both removed
# when the script ends. Ending ends this prefix's server and every Wine
# process under it, should the run have stopped short of doing so; no other
# prefix is touched. A script with an EXIT trap of its own calls
# wine_prefix_cleanup from it.
work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
wine_prefix_cleanup() {
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap wine_prefix_cleanup EXIT
trap 'exit 130' INT TERM
