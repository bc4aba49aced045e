#!/bin/sh
# Writes the test packages at build time, with file contents as one-line base64.
#   make-package.sh settings OUT TEMPLATE BANNER.bmp SIDE.bmp LICENCE.rtf
#     fills @BANNER@, @SIDE@ and @LICENCE@ of the template (one line, no line breaks)
#   make-package.sh payload OUT NAME=FILE...
#     lists the names in order, each followed by a comma, and stores file i as element file<i>
set -eu
kind=$1
out=$2
shift 2
encode() { base64 -w0 "$1"; }

case $kind in
settings)
  template=$1 banner=$2 side=$3 licence=$4
  sed -e "s|@BANNER@|$(encode "$banner")|" -e "s|@SIDE@|$(encode "$side")|" \
    -e "s|@LICENCE@|$(encode "$licence")|" "$template" | tr -d '\r\n' >"$out.tmp"
  ;;
payload)
  names="" paths="" data="" i=0
  for entry in "$@"; do
    name=${entry%%=*}
    file=${entry#*=}
    names="$names$name,"
    paths="${paths}C:\\authoring\\$name,"
    data="$data<file$i>$(encode "$file")</file$i>"
    i=$((i + 1))
  done
  printf '<app><externalfiles filenum="%d"><filenames>%s</filenames><fullpaths>%s</fullpaths><filedata>%s</filedata></externalfiles></app>' \
    "$i" "$names" "$paths" "$data" >"$out.tmp"
  ;;
*)
  echo "unknown package kind $kind" >&2
  exit 2
  ;;
esac
mv "$out.tmp" "$out"
