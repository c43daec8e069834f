# What makes two builds of one commit differ, as checks shared by the module's contracts and the
# release archive's test, sourced by them; they report through the caller's pass and fail.

# check_no_pe_time_stamp OBJDUMP FILE: the PE header's TimeDateStamp (4 bytes, 8 after the
# "PE\0\0" signature that e_lfanew at 0x3C points to) is 0, and so is the export directory's
# time stamp where there is an export table.
check_no_pe_time_stamp() {
  ts_file=$2
  ts_signature=$(od -An -tu4 -j 60 -N4 "$ts_file" | tr -d ' ')
  ts_header=""
  if [ -n "$ts_signature" ]; then
    ts_header=$(od -An -tx4 -j $((ts_signature + 8)) -N4 "$ts_file" | tr -d ' ')
  fi
  # objdump prints the export directory's stamp as raw hex.
  ts_exports=$("$1" -p "$ts_file" | awk '/^Time\/Date stamp/ { print $NF; exit }')
  if [ "$ts_header" = 00000000 ] && { [ -z "$ts_exports" ] || [ "$ts_exports" = 0 ]; }; then
    pass "no time stamp in the PE header or the export directory of $(basename "$ts_file")"
  else
    fail "$(basename "$ts_file") carries a link time: PE header [$ts_header]," \
         "export directory [$ts_exports]"
  fi
}

# check_no_build_path FILE FOLDER...: no FOLDER's absolute path occurs in FILE (a debug file names
# the sources relative to the source folder, so that it is the same whichever folder built it).
check_no_build_path() {
  bp_file=$1
  shift
  bp_found=""
  for bp_folder in "$@"; do
    [ -n "$bp_folder" ] || continue
    if LC_ALL=C grep -a -F -q -- "$bp_folder" "$bp_file"; then
      bp_found="$bp_found $bp_folder"
    fi
  done
  if [ -z "$bp_found" ]; then
    pass "no build path in $(basename "$bp_file")"
  else
    fail "$(basename "$bp_file") names the build's folders:$bp_found"
  fi
}

# check_debug_file_without_build_path OBJDUMP MODULE FOLDERS: the debug file that MODULE's debug
# link names (debug_link_check.sh) holds no path of FOLDERS, one folder a line, whatever spaces
# their paths hold.
check_debug_file_without_build_path() {
  bp_debug_file=$(debug_file_of "$1" "$2")
  if [ -z "$bp_debug_file" ] || [ ! -f "$bp_debug_file" ]; then
    fail "no debug file beside $(basename "$2") to look for build paths in"
    return
  fi
  bp_saved_ifs=$IFS
  IFS='
'
  # shellcheck disable=SC2086 # split at line ends only
  check_no_build_path "$bp_debug_file" $3
  IFS=$bp_saved_ifs
}
