#!/bin/sh
# The binary contract of the PE32 module with its host and with the IPC library:
#   - a PE32 image for i386 (not PE32+);
#   - the export table holds AlertHandler0 alone, undecorated, at ordinal 1;
#   - AlertHandler0 removes its six 32-bit arguments itself: every return in it is ret $0x18;
#   - the string table holds 1371 and 1372 with their texts, in English (United States);
#   - it imports from KERNEL32.dll, USER32.dll, msvcrt.dll and WKVIPC32.DLL only (no toolchain
#     runtime DLL), and from WKVIPC32.DLL exactly ordinals 5 and 6, nothing by name;
#   - nothing of a thread or exception runtime: no import of a thread-context, thread-suspension,
#     thread-start or vectored-exception function, and (from the link map) no object of
#     libstdc++, libsupc++, libgcc_eh or winpthreads in the image;
#   - it is stripped (no debug section, no symbol table) and names by a debug link the debug file
#     beside it, which matches it (CRC-32) and turns AlertHandler0's address into its source;
#   - its version resource: file and product version, description, internal and product name,
#     original file name KVSERIAL.alt, in English (United States), and the commit it was built
#     from in its Comments;
#   - no link time in its PE header or export directory, its preferred base the one that
#     INSTALL.txt gives, and no path of the build's folders in its debug file, so that two builds
#     of one commit give the same bytes;
#   - it is no larger than a given size.
#
# Usage: pe_contract_test.sh MODULE OBJDUMP WINDRES [--imports-wkvipc] [--version X.Y.Z]
#                            [--commit COMMIT] [--addr2line ADDR2LINE] [--link-map MAP]
#                            [--max-size BYTES] [--image-base ADDRESS] [--no-build-path FOLDER]...
#   --imports-wkvipc  WKVIPC32.DLL must be among the imports (without it, it may be absent)
#   --version         the version that the version resource must carry
#   --commit          the commit that the version resource's Comments must name
#   --addr2line       check the debug link and the debug file with this tool
#   --link-map        the linker's map of the module, to check which objects went into it
#   --max-size        the largest the file may be
#   --image-base      the preferred base the module must have (0x... hex)
#   --no-build-path   a folder whose path the debug file must not hold (given more than once)
set -u
module=$1
objdump=$2
windres=$3
shift 3
. "$(dirname "$0")/contract_harness.sh"
version=""
link_map=""
max_size=""
commit=""
image_base_wanted=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2; shift ;;
    --link-map) link_map=$2; shift ;;
    --max-size) max_size=$2; shift ;;
    --commit) commit=$2; shift ;;
    --image-base) image_base_wanted=$2; shift ;;
    *)
      contract_option "$@"
      [ $option_arguments -gt 0 ] || { echo "FAIL: unknown option $1"; exit 1; }
      shift $((option_arguments - 1)) ;;
  esac
  shift
done

headers=$("$objdump" -p "$module") || { echo "FAIL: objdump cannot read $module"; exit 1; }

# --- image format ---------------------------------------------------------------------------
if printf '%s\n' "$headers" | grep -q 'file format pei-i386$' &&
   printf '%s\n' "$headers" | grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)$'; then
  pass "PE32 image for i386"
else
  fail "not a PE32 image for i386: $(printf '%s\n' "$headers" | grep -E 'file format|^Magic')"
fi

# --- exports --------------------------------------------------------------------------------
# One line per export: "ORDINAL RVA" for the address table, "ORDINAL NAME" for the name table.
addresses=$(printf '%s\n' "$headers" | awk '
  /^Ordinal Base/ { base = $NF }
  /^Export Address Table -- / { inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0 }
  inside && /\+base\[/ {
    line = $0; sub(/.*\+base\[ */, "", line); ordinal = line; sub(/\].*/, "", ordinal)
    sub(/^[^]]*\] */, "", line); split(line, f, " ")
    if (f[1] !~ /^0+$/) print ordinal, f[1]
  }')
names=$(printf '%s\n' "$headers" | awk '
  /^Ordinal Base/ { base = $NF }
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0 }
  inside && /^[[:space:]]*\[/ {
    line = $0
    if (line ~ /\+base\[/) { sub(/.*\+base\[ */, "", line); ordinal = line; sub(/\].*/, "", ordinal) }
    else { sub(/^[[:space:]]*\[ */, "", line); ordinal = line; sub(/\].*/, "", ordinal); ordinal += base }
    print ordinal, $NF
  }')
handler_rva=$(printf '%s\n' "$addresses" | awk '$1 == 1 { print $2 }')
if [ "$(printf '%s\n' "$addresses" | awk 'NF { print $1 }')" = 1 ] && [ "$names" = "1 AlertHandler0" ]; then
  pass "exports AlertHandler0 alone, at ordinal 1"
else
  fail "exports are not AlertHandler0 at ordinal 1 alone: ordinals [$(oneline "$addresses")]" \
       "names [$(oneline "$names")]"
fi

# --- calling convention ---------------------------------------------------------------------
image_base=$(printf '%s\n' "$headers" | awk '/^ImageBase/ { print $2 }')
if [ -n "$handler_rva" ] && [ -n "$image_base" ]; then
  start=$(printf '%x' $((0x$image_base + 0x$handler_rva)))
  stop=$(printf '%x' $((0x$start + 0x1000)))
  # A stripped module has no symbols to end the function: the next symbol's address comes from
  # its debug file.
  symbols_file=$(debug_file_of "$objdump" "$module")
  if [ -n "$symbols_file" ] && [ -f "$symbols_file" ]; then
    next=$("${objdump%objdump}nm" -n "$symbols_file" |
           awk -v start="$start" '$1 ~ /^[0-9a-f]+$/ && $1 > start { print $1; exit }')
    [ -n "$next" ] && stop=$next
  fi
  # From the export's address to the next symbol: the body of AlertHandler0.
  check_handler_returns "$("$objdump" -d --no-show-raw-insn --start-address=0x$start \
    --stop-address=0x$stop "$module" | awk -v start="$start" '
    /^[0-9a-f]+ <.*>:$/ { if (seen) exit; if ($1 ~ ("^0*" start "$")) seen = 1; next }
    seen && /\tret/ { sub(/.*\tret[lw]? */, ""); print ($0 == "" ? "(none)" : $0) }')"
else
  fail "no address for AlertHandler0 in the export table"
fi

# --- texts ----------------------------------------------------------------------------------
# One line per text: "LANGUAGE,SUBLANGUAGE ID TEXT".
texts=$("$windres" -J coff -i "$module" -O rc 2>&1 | awk '
  /^LANGUAGE/ { language = $2 $3 }
  /^STRINGTABLE/ { inside = 1; next }
  inside && /^END/ { inside = 0 }
  inside && /^[[:space:]]*[0-9]+,/ {
    line = $0; sub(/^[[:space:]]*/, "", line); id = line; sub(/,.*/, "", id)
    sub(/^[0-9]+,[[:space:]]*/, "", line); print language, id, line
  }')
expected_texts='9,1 1371 "Send alert to remote system through Serial Connection"
9,1 1372 "Connection name"'
if [ "$texts" = "$expected_texts" ]; then
  pass "string table: 1371 and 1372 in English (United States)"
else
  fail "string table is not 1371 and 1372 alone in English (United States): [$(oneline "$texts")]"
fi

# --- imports --------------------------------------------------------------------------------
# One line per import: "DLL ORDINAL-OR-HINT NAME" (NAME is <none> for an import by ordinal).
imports=$(printf '%s\n' "$headers" | awk '
  /DLL Name:/ { dll = $NF; inside = 0; next }
  dll != "" && /vma:.*Hint\/Ord/ { inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0; dll = ""; next }
  inside { print dll, $2, $3 }')
dlls=$(printf '%s\n' "$imports" | awk 'NF { print $1 }' | sort -u)
for dll in $dlls; do
  case $(printf '%s' "$dll" | tr '[:lower:]' '[:upper:]') in
    KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | WKVIPC32.DLL) ;;
    *) fail "imports $dll, which is not KERNEL32.dll, USER32.dll, msvcrt.dll or WKVIPC32.DLL" ;;
  esac
done
# What a thread or exception runtime imports, and the module's own code never calls.
runtime_imports=$(printf '%s\n' "$imports" | awk '
  $3 ~ /^(Get|Set|Wow64Get|Wow64Set)ThreadContext$/ ||
  $3 ~ /^(Suspend|Resume|Wow64Suspend)Thread$/ ||
  $3 ~ /^(CreateThread|CreateRemoteThread|CreateRemoteThreadEx|_beginthread|_beginthreadex)$/ ||
  $3 ~ /^(Add|Remove)Vectored(Exception|Continue)Handler$/ { print $1, $3 }')
if [ -z "$runtime_imports" ]; then
  pass "no thread-context, thread-suspension, thread-start or vectored-exception import"
else
  fail "imports what a thread or exception runtime needs: [$(oneline "$runtime_imports")]"
fi
wkvipc=$(printf '%s\n' "$imports" | awk 'toupper($1) == "WKVIPC32.DLL" { print $2, $3 }' | sort)
if [ -n "$wkvipc" ] || [ $imports_wkvipc = 1 ]; then
  if [ "$wkvipc" = "5 <none>
6 <none>" ]; then
    pass "imports WKVIPC32.DLL ordinals 5 and 6 only, by ordinal"
  else
    fail "WKVIPC32.DLL imports are not exactly ordinals 5 and 6 by ordinal: [$(oneline "$wkvipc")]"
  fi
fi
echo "note: imports from $(printf '%s ' $dlls)"

# --- what went into the image -----------------------------------------------------------------
if [ -n "$link_map" ]; then
  # The map names each archive member that the link took, as "ARCHIVE(MEMBER)".
  runtime_objects=$(awk '
    /^Archive member included/ { inside = 1; next }
    /^(Discarded input sections|Memory Configuration|Allocating common symbols)/ { inside = 0 }
    inside && /^[^ \t]/ { print $1 }' "$link_map" |
    sed 's|.*/||' | grep -E '^lib(stdc\+\+|supc\+\+|gcc_eh|gcc_s|winpthread|pthread)\.a\(' | sort -u)
  if [ ! -s "$link_map" ]; then
    fail "no link map at $link_map"
  elif [ -z "$runtime_objects" ]; then
    pass "no libstdc++, libsupc++, libgcc_eh or winpthreads object in the image"
  else
    fail "runtime objects in the image: [$(oneline "$runtime_objects")]"
  fi
fi

# --- stripped, with its debug information beside it -----------------------------------------
check_no_debug_sections "$objdump" "$module"
if printf '%s\n' "$headers" | grep -Eq '^[[:space:]]+symbols stripped$'; then
  pass "no symbol table in the shipped file"
else
  fail "the shipped file keeps its symbol table"
fi
handler_address=""
if [ -n "$handler_rva" ] && [ -n "$image_base" ]; then
  handler_address=0x$(printf '%x' $((0x$image_base + 0x$handler_rva)))
fi
check_debug_file "$objdump" "$module" "$handler_address"

# --- version --------------------------------------------------------------------------------
if [ -n "$version" ]; then
  resources=$("$windres" -J coff -i "$module" -O rc 2>&1)
  # "KEY VALUE" for the numeric versions and each string of the English (United States) table.
  version_info=$(printf '%s\n' "$resources" | awk '
    /^[0-9]+ VERSIONINFO/ { inside = 1; next }
    inside && $1 ~ /^(FILEVERSION|PRODUCTVERSION)$/ { key = $1; $1 = ""; gsub(/[ ]/, ""); print key, $0 }
    inside && /BLOCK "040904B0"/ { strings = 1; next }
    inside && strings && /^[[:space:]]*END/ { strings = 0 }
    inside && strings && /VALUE "/ {
      line = $0; sub(/^[[:space:]]*VALUE "/, "", line); key = line; sub(/".*/, "", key)
      sub(/^[^"]*",[[:space:]]*"/, "", line); sub(/"[[:space:]]*$/, "", line); print key, line
    }
    inside && /VALUE "Translation"/ { line = $0; sub(/.*"Translation",[[:space:]]*/, "", line); gsub(/ /, "", line); print "Translation", line }')
  numeric=$(printf '%s' "$version" | tr . ,),0
  value() { printf '%s\n' "$version_info" | awk -v key="$1" '$1 == key { $1 = ""; sub(/^ /, ""); print; exit }'; }
  version_faults=""
  [ "$(value FILEVERSION)" = "$numeric" ] || version_faults="$version_faults FILEVERSION"
  [ "$(value PRODUCTVERSION)" = "$numeric" ] || version_faults="$version_faults PRODUCTVERSION"
  [ "$(value FileVersion)" = "$version" ] || version_faults="$version_faults FileVersion"
  [ "$(value ProductVersion)" = "$version" ] || version_faults="$version_faults ProductVersion"
  [ "$(value OriginalFilename)" = KVSERIAL.alt ] || version_faults="$version_faults OriginalFilename"
  [ "$(value Translation)" = "0x409,1200" ] || version_faults="$version_faults Translation"
  for key in FileDescription InternalName ProductName; do
    [ -n "$(value $key)" ] || version_faults="$version_faults $key"
  done
  if [ -n "$commit" ]; then
    [ "$(value Comments)" = "commit $commit" ] || version_faults="$version_faults Comments"
  fi
  if [ -z "$version_faults" ]; then
    pass "version resource: $version, KVSERIAL.alt, in English (United States)"
  else
    fail "version resource wrong or missing in:$version_faults [$(oneline "$version_info")]"
  fi
fi

# --- the same bytes from every build of one commit ------------------------------------------
check_no_pe_time_stamp "$objdump" "$module"
if [ -n "$image_base_wanted" ]; then
  if [ -n "$image_base" ] && [ $((0x$image_base)) -eq $((image_base_wanted)) ]; then
    pass "preferred base $image_base_wanted"
  else
    fail "preferred base 0x$image_base, not $image_base_wanted"
  fi
fi

# --- size -----------------------------------------------------------------------------------
size=$(wc -c <"$module" | tr -d ' ')
if [ -n "$max_size" ]; then
  if [ "$size" -le "$max_size" ]; then
    pass "$size bytes, no more than $max_size"
  else
    fail "$size bytes, more than $max_size"
  fi
fi

end_contract "$module"
