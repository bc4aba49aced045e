# Shared by the scripts: the project root, the job count, and installing Debian packages.
set -euo pipefail
TESSEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TESSEL_JOBS=$(nproc)

log() { printf '== %s\n' "$*"; }

# Installs the packages named in the given list files (one name a line, # comments) that are not
# installed yet. Runs apt-get only when something is missing.
ensure_packages() {
  local missing=() name
  while read -r name; do
    [ -z "$name" ] && continue
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$name")
  done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$@")
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}
