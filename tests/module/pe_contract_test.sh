#!/bin/sh
# The binary contract of the PE32 module with its host and with the IPC library:
#   - a PE32 image for i386 (not PE32+);
#   - the export table holds AlertHandler0 alone, undecorated, at ordinal 1;
#   - AlertHandler0 removes its six 32-bit arguments itself: every return in it is ret $0x18;
#   - the string table holds 1371 and 1372 with their texts, in English (United States);
#   - it imports from system DLLs and WKVIPC32.DLL only (no toolchain runtime DLL), and from
#     WKVIPC32.DLL exactly ordinals 5 and 6, nothing by name.
#
# Usage: pe_contract_test.sh MODULE OBJDUMP WINDRES [--imports-wkvipc]
#   --imports-wkvipc  WKVIPC32.DLL must be among the imports (without it, it may be absent)
set -u
module=$1
objdump=$2
windres=$3
imports_wkvipc=0
[ "${4:-}" = --imports-wkvipc ] && imports_wkvipc=1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }
# The lines of $1 on one line, the first ten of them.
oneline() { printf '%s\n' "$1" | awk 'NF && n < 10 { printf "%s%s", (n++ ? "; " : ""), $0 } NF { m++ } END { if (m > n) printf "; ... (%d in all)", m }'; }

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
  # From the export's address to the next symbol: the body of AlertHandler0.
  returns=$("$objdump" -d --no-show-raw-insn --start-address=0x$start --stop-address=0x$stop \
              "$module" | awk -v start="$start" '
    /^[0-9a-f]+ <.*>:$/ { if (seen) exit; if ($1 ~ ("^0*" start "$")) seen = 1; next }
    seen && /\tret/ { sub(/.*\tret[lw]? */, ""); print ($0 == "" ? "(none)" : $0) }')
  if [ -n "$returns" ] && [ -z "$(printf '%s\n' "$returns" | grep -v '^\$0x18$')" ]; then
    pass "AlertHandler0 is stdcall with 24 bytes of arguments (ret \$0x18)"
  else
    fail "AlertHandler0 does not return with ret \$0x18: [$(printf '%s ' $returns)]"
  fi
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
    *) fail "imports $dll, which is not a system DLL or WKVIPC32.DLL" ;;
  esac
done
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

if [ $failures -ne 0 ]; then
  echo "$failures contract check(s) failed for $module"
  exit 1
fi
echo "$module keeps its binary contract"
