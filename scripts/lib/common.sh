# Sourced by the scripts in scripts/ (never run by itself):
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
# It sets root to the repository and gives the helpers below.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# usage: the calling script's opening comment on standard error, exit
# status 2 (for a flag or argument it does not know).
usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}

# missing_packages "PACKAGE PROBE"...: prints, one a line, each Debian
# package whose probe is absent. A probe is a path, or a command, which is
# also looked for in /usr/sbin (servers live there; a user's PATH may lack it).
missing_packages() {
  local entry package probe
  for entry in "$@"; do
    package=${entry%% *}
    probe=${entry#* }
    if [[ $probe == /* ]]; then
      [[ -e $probe ]] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
      [[ -x /usr/sbin/$probe ]] && continue
    fi
    printf '%s\n' "$package"
  done
}

# install_packages WHO PACKAGE...: installs the packages with apt-get when
# run as root; otherwise says what to install and returns 1. WHO names the
# script in its messages.
install_packages() {
  local who=$1
  shift
  (($#)) || return 0
  if ((EUID != 0)); then
    echo "$who: missing Debian packages: $*" >&2
    echo "$who: run as root, or: sudo apt-get install $*" >&2
    return 1
  fi
  echo "$who: installing $*" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Installing a server would start its system service; a policy-rc.d that
  # refuses (101) stops that for the time of the install. One that is
  # already there is the machine's own and stays.
  local policy=/usr/sbin/policy-rc.d made_policy=
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=1
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  local status=0
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" >/dev/null; } || status=$?
  if [[ $made_policy ]]; then
    rm -f "$policy"
    trap - EXIT
  fi
  return "$status"
}

# need_packages WHO "PACKAGE PROBE"...: installs those of the packages that
# are missing (see missing_packages and install_packages).
need_packages() {
  local who=$1
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  install_packages "$who" "${missing[@]}"
}
