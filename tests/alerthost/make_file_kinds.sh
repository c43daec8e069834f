#!/bin/sh
# Makes the paths that name no module and no readable file, for the tests of the programs'
# refusals: make_file_kinds.sh FOLDER FOREIGN, where FOREIGN is elf or pe, the format of the
# other platform's module.
#   FOLDER/fifo          a FIFO that nobody writes to
#   FOLDER/folder/       a folder
#   FOLDER/foreign.alt   the first bytes of a module of the other platform
#   FOLDER/KVSERIAL.alt  a damaged module, for a bare name run from FOLDER
set -eu
folder=$1
rm -rf "$folder"
mkdir -p "$folder/folder"
mkfifo "$folder/fifo"
case $2 in
  elf) printf '\177ELF\001\001\001 not a whole module' >"$folder/foreign.alt" ;;
  pe) printf 'MZ not a whole module' >"$folder/foreign.alt" ;;
  *) echo "make_file_kinds.sh: FOREIGN is elf or pe, not '$2'" >&2; exit 2 ;;
esac
printf 'a damaged copy' >"$folder/KVSERIAL.alt"
