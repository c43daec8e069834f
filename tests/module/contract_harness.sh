# What the PE32 and ELF32 contract tests share, sourced by both: the report (pass, fail, oneline,
# end_contract), the options that both take, and the checks that read the same on both formats
# once each has found its facts. The format-specific checks stay in each test.
. "$(dirname "$0")/debug_link_check.sh"
. "$(dirname "$0")/reproducible_checks.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }
# The lines of $1 on one line, the first ten of them.
oneline() { printf '%s\n' "$1" | awk 'NF && n < 10 { printf "%s%s", (n++ ? "; " : ""), $0 } NF { m++ } END { if (m > n) printf "; ... (%d in all)", m }'; }

# The options both contracts take:
#   --imports-wkvipc  WKVIPC32.DLL must be among the imports
#   --addr2line       check the debug link and the debug file with this tool
#   --no-build-path   a folder whose path the debug file must not hold (given more than once)
imports_wkvipc=0
addr2line=""
build_paths=""
# contract_option OPTION [VALUE]: takes one of the shared options; sets option_arguments to the
# number of arguments it used, 0 for an option it does not know.
contract_option() {
  case $1 in
    --imports-wkvipc) imports_wkvipc=1; option_arguments=1 ;;
    --addr2line) addr2line=$2; option_arguments=2 ;;
    --no-build-path) build_paths="$build_paths
$2"; option_arguments=2 ;;
    *) option_arguments=0 ;;
  esac
}

# check_handler_returns RETURNS: every return of AlertHandler0, one operand a line as the
# disassembly gives it, removes the six 32-bit arguments, as a Win32 API function does.
check_handler_returns() {
  if [ -n "$1" ] && [ -z "$(printf '%s\n' "$1" | grep -v '^\$0x18$')" ]; then
    pass "AlertHandler0 is stdcall with 24 bytes of arguments (ret \$0x18)"
  else
    fail "AlertHandler0 does not return with ret \$0x18: [$(printf '%s ' $1)]"
  fi
}

# check_debug_file OBJDUMP MODULE HANDLER_ADDRESS: with --addr2line, the debug link and the file
# it names turn AlertHandler0's address (empty when none was found) into its source; with
# --no-build-path, that file names none of the build's folders.
check_debug_file() {
  if [ -n "$addr2line" ]; then
    if [ -n "$3" ]; then
      check_debug_link "$1" "$addr2line" "$2" "$3" AlertHandler0 alert_handler.cpp
    else
      fail "no address for AlertHandler0 to look up in the debug file"
    fi
  fi
  if [ -n "$build_paths" ]; then
    check_debug_file_without_build_path "$1" "$2" "$build_paths"
  fi
}

# end_contract MODULE: the verdict, and the exit status 1 when a check failed.
end_contract() {
  if [ $failures -ne 0 ]; then
    echo "$failures contract check(s) failed for $1"
    exit 1
  fi
  echo "$1 keeps its binary contract"
}
