#!/bin/sh
# The binary contract of the ELF32 module with its host and with the Win32 layer:
#   - an ELF32 shared object for i386;
#   - its defined dynamic symbols are AlertHandler0 and DllMain (functions) and
#     Win32PosixStringTable (data), nothing else: the version script hides the rest;
#   - AlertHandler0 removes its six 32-bit arguments itself, as on Windows: ret $0x18;
#   - with --imports-wkvipc: it needs WKVIPC32.DLL and takes WkvipcOrdinal5 and WkvipcOrdinal6
#     from it;
#   - it needs no C++ runtime: no libstdc++ or libgcc_s among its needed libraries, and no C++
#     symbol (operator new, typeinfo, ...), exception support or guarded-static function left
#     for another object to supply;
#   - its debug information is not in the shipped file but beside it, named by a debug link,
#     matching it (CRC-32) and turning AlertHandler0's address into its source;
#   - its debug file holds no path of the build's folders (--no-build-path, given once a folder).
#
# Usage: elf_contract_test.sh MODULE READELF OBJDUMP [--imports-wkvipc] [--addr2line ADDR2LINE]
#                             [--no-build-path FOLDER]...
set -u
module=$1
readelf=$2
objdump=$3
shift 3
. "$(dirname "$0")/contract_harness.sh"
while [ $# -gt 0 ]; do
  contract_option "$@"
  [ $option_arguments -gt 0 ] || { echo "FAIL: unknown option $1"; exit 1; }
  shift $option_arguments
done

header=$("$readelf" -h "$module") || { echo "FAIL: readelf cannot read $module"; exit 1; }
if printf '%s\n' "$header" | grep -Eq 'Class:[[:space:]]+ELF32$' &&
   printf '%s\n' "$header" | grep -Eq 'Machine:[[:space:]]+Intel 80386$' &&
   printf '%s\n' "$header" | grep -Eq 'Type:[[:space:]]+DYN'; then
  pass "ELF32 shared object for i386"
else
  fail "not an ELF32 shared object for i386: $(printf '%s\n' "$header" | grep -E 'Class|Machine|Type')"
fi

# "NAME TYPE VALUE SIZE" for each defined global or weak dynamic symbol.
symbols=$("$readelf" --dyn-syms -W "$module" | awk '
  $1 ~ /^[0-9]+:$/ && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK" || $5 == "UNIQUE") {
    name = $8; sub(/@.*/, "", name); print name, $4, $2, $3
  }' | sort)
exported=$(printf '%s\n' "$symbols" | awk 'NF { print $1, $2 }')
if [ "$exported" = "AlertHandler0 FUNC
DllMain FUNC
Win32PosixStringTable OBJECT" ]; then
  pass "exports AlertHandler0, DllMain and Win32PosixStringTable only"
else
  fail "dynamic exports are not AlertHandler0, DllMain and Win32PosixStringTable alone:" \
       "[$(oneline "$exported")]"
fi

handler=$(printf '%s\n' "$symbols" | awk '$1 == "AlertHandler0" { print $3, $4 }')
if [ -n "$handler" ]; then
  set -- $handler
  start=$((0x$1))
  stop=$((start + $2))
  check_handler_returns "$("$objdump" -d --no-show-raw-insn --start-address=$start \
    --stop-address=$stop "$module" |
    awk '/\tret/ { sub(/.*\tret[lw]? */, ""); print ($0 == "" ? "(none)" : $0) }')"
fi

if [ $imports_wkvipc = 1 ]; then
  needed=$("$readelf" -d "$module" | awk '/\(NEEDED\)/ { print $NF }')
  taken=$("$readelf" --dyn-syms -W "$module" |
          awk '$7 == "UND" && $8 ~ /^WkvipcOrdinal[0-9]+/ { name = $8; sub(/@.*/, "", name); print name }' |
          sort)
  if printf '%s\n' "$needed" | grep -qx '\[WKVIPC32.DLL\]' &&
     [ "$taken" = "WkvipcOrdinal5
WkvipcOrdinal6" ]; then
    pass "needs WKVIPC32.DLL for WkvipcOrdinal5 and WkvipcOrdinal6"
  else
    fail "WKVIPC32.DLL is not needed for exactly WkvipcOrdinal5 and 6:" \
         "needed [$(oneline "$needed")] takes [$(oneline "$taken")]"
  fi
fi

needed=$("$readelf" -d "$module" | awk '/\(NEEDED\)/ { print $NF }')
runtime_needed=$(printf '%s\n' "$needed" | grep -E '^\[lib(stdc\+\+|gcc_s)\.' )
# glibc's own __cxa_atexit and __cxa_finalize run the module's static destructors.
runtime_symbols=$("$readelf" --dyn-syms -W "$module" | awk '
  $1 ~ /^[0-9]+:$/ && $7 == "UND" {
    name = $8; sub(/@.*/, "", name)
    if (name ~ /^(_Z|__cxa_|__gxx_|_Unwind_)/ && name !~ /^__cxa_(atexit|finalize)$/) print name
  }' | sort -u)
if [ -z "$runtime_needed" ] && [ -z "$runtime_symbols" ]; then
  pass "needs no C++ runtime"
else
  fail "needs the C++ runtime: libraries [$(oneline "$runtime_needed")]" \
       "symbols [$(oneline "$runtime_symbols")]"
fi

check_no_debug_sections "$objdump" "$module"
handler_address=""
[ -n "$handler" ] && handler_address=0x${handler%% *}
check_debug_file "$objdump" "$module" "$handler_address"

end_contract "$module"
