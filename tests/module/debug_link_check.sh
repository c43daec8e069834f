# Checks shared by the PE32 and ELF32 contracts, sourced by both; they report through the
# caller's pass and fail.

# check_no_debug_sections OBJDUMP MODULE: the shipped file carries no debug information.
check_no_debug_sections() {
  debug_sections=$("$1" -h "$2" | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^\.z?debug/ { print $2 }')
  if [ -z "$debug_sections" ]; then
    pass "no debug section in the shipped file"
  else
    fail "debug sections in the shipped file: [$(oneline "$debug_sections")]"
  fi
}

# debug_link_of OBJDUMP MODULE: "NAME CRC" from the module's debug link (the section holds the
# file name, a NUL, padding to 4 and the CRC-32, little-endian); nothing when there is none.
debug_link_of() {
  "$1" -s -j .gnu_debuglink "$2" 2>/dev/null | awk '
    /^ [0-9a-f]+ / { for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; i++) bytes = bytes $i }
    END {
      if (bytes == "") exit
      for (i = 1; i + 1 <= length(bytes); i += 2) byte[n++] = substr(bytes, i, 2)
      for (i = 0; i < n && byte[i] != "00"; i++) name = name sprintf("%c", hex(byte[i]))
      print name, byte[n - 1] byte[n - 2] byte[n - 3] byte[n - 4]
    }
    function hex(h,   v, k) {
      for (k = 1; k <= 2; k++) v = v * 16 + index("0123456789abcdef", substr(h, k, 1)) - 1
      return v
    }'
}

# debug_file_of OBJDUMP MODULE: the path of the file that the module's debug link names, beside
# the module; nothing when there is no link.
debug_file_of() {
  set -- $(debug_link_of "$1" "$2") "$2"
  [ $# -eq 3 ] && printf '%s/%s\n' "$(dirname "$3")" "$1"
}

# check_debug_link OBJDUMP ADDR2LINE MODULE ADDRESS FUNCTION SOURCE: the module names its debug
# file by a debug link; the file lies beside the module, its CRC-32 is the one in the link, and
# it turns ADDRESS into FUNCTION in SOURCE.
check_debug_link() {
  dl_objdump=$1 dl_addr2line=$2 dl_module=$3 dl_address=$4 dl_function=$5 dl_source=$6
  set -- $(debug_link_of "$dl_objdump" "$dl_module")
  if [ $# -ne 2 ]; then
    fail "no debug link in $dl_module"
    return
  fi
  name=$1 crc_hex=$2
  debug_file=$(dirname "$dl_module")/$name
  if [ ! -f "$debug_file" ]; then
    fail "the debug link names '$name', which is not beside the module"
    return
  fi
  # gzip's trailer holds the CRC-32 of its input, the checksum that a debug link carries.
  file_crc=$(gzip -c "$debug_file" | tail -c 8 | od -An -tx4 -N4 | tr -d ' ')
  if [ "$file_crc" = "$crc_hex" ]; then
    pass "debug link names $name beside the module, CRC-32 $crc_hex matches"
  else
    fail "debug link to $name carries CRC-32 $crc_hex, the file beside the module has $file_crc"
  fi
  where=$("$dl_addr2line" -f -e "$debug_file" "$dl_address" | tr '\n' ' ')
  case $where in
    "$dl_function"*" "*"$dl_source":[0-9]*)
      pass "the debug file turns $dl_address into $dl_function in $dl_source" ;;
    *) fail "the debug file turns $dl_address into [$where], not $dl_function in $dl_source" ;;
  esac
}
