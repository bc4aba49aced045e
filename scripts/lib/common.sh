# Shared by the scripts: the project root, the job count, and installing Debian packages.
set -euo pipefail
TESSEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TESSEL_JOBS=$(nproc)

log() { printf '== %s\n' "$*"; }

# Installs the packages named in the given list files (one name a line, # comments, "[section]"
# lines ignored) that are not installed yet. Runs apt-get only when something is missing.
ensure_packages() {
  local missing=() name
  while read -r name; do
    [[ -z "$name" || "$name" == \[* ]] && continue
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

# The packages of the named sections of scripts/packages.txt, one a line; fails on a section the
# list does not have.
package_sections() {
  awk -v wanted=" $* " '
    { sub(/#.*/, "") }
    /^\[/ { section = $0; gsub(/[][[:space:]]/, "", section); found[section] = 1; next }
    index(wanted, " " section " ") { print }
    END {
      split(wanted, names, " ")
      for (i in names) if (!(names[i] in found)) { print "no package section " names[i] > "/dev/stderr"; exit 1 }
    }' "$TESSEL_ROOT/scripts/packages.txt"
}

# Installs what the named sections of scripts/packages.txt list and is not installed yet.
ensure_package_sections() {
  local names
  names=$(package_sections "$@")
  ensure_packages <(printf '%s\n' "$names")
}
