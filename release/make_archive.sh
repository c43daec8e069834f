#!/bin/sh
# Packs the release archive so that two builds of one commit give the same bytes: the members in
# one fixed order, each with the same time (the commit's, as SOURCE_DATE_EPOCH) and mode, and no
# extra fields (zip -X: no Unix times, owners or folder entries). alerthost.exe is stripped into
# the folder, its debug information kept beside it under a debug link, as the module's is.
#
# Usage: make_archive.sh STAGE NAME ARCHIVE EPOCH OBJCOPY MODULE HOST INSTALL_TEXT
#   STAGE         a folder to build the archive's contents in (emptied first)
#   NAME          the archive's one top folder, KVSERIAL-<version>
#   ARCHIVE       the zip file to write (replaced)
#   EPOCH         the members' time, seconds since 1970 (UTC)
#   OBJCOPY       the toolchain's objcopy
#   MODULE        the stripped KVSERIAL.alt, its KVSERIAL.alt.debug beside it
#   HOST          the built alerthost.exe, with its debug information
#   INSTALL_TEXT  INSTALL.txt
set -eu
stage=$1 name=$2 archive=$3 epoch=$4 objcopy=$5 module=$6 host=$7 install_text=$8
folder=$stage/$name
# objcopy stamps a PE file that it writes with the time of the copy unless SOURCE_DATE_EPOCH says
# otherwise: 0, as the linker leaves it.
export SOURCE_DATE_EPOCH=0

rm -rf "$stage"
mkdir -p "$folder"
cp "$module" "$module.debug" "$install_text" "$folder/"
"$objcopy" --only-keep-debug "$host" "$folder/alerthost.exe.debug"
# The debug link names the file as given and carries its CRC: made beside it, by its bare name.
(cd "$folder" && "$objcopy" --strip-all --add-gnu-debuglink=alerthost.exe.debug "$host" alerthost.exe)

# The sums cover every other member; sha256sum -c reads them back in the unpacked folder.
(cd "$folder" && LC_ALL=C sha256sum INSTALL.txt KVSERIAL.alt KVSERIAL.alt.debug alerthost.exe \
                                    alerthost.exe.debug >SHA256SUMS)

members="INSTALL.txt KVSERIAL.alt KVSERIAL.alt.debug SHA256SUMS alerthost.exe alerthost.exe.debug"
for member in $members; do
  chmod 0644 "$folder/$member"
  # A zip member's time is local time without a zone: written and read in UTC.
  TZ=UTC touch -d "@$epoch" "$folder/$member"
done

rm -f "$archive"
list=""
for member in $members; do list="$list $name/$member"; done
# shellcheck disable=SC2086 # the member names hold no spaces
(cd "$stage" && TZ=UTC zip -X -D -q "$archive" $list)
