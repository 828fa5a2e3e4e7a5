# Shared by the scripts (sourced, not run): the usage text, the job count,
# the build generator and the handling of arguments.
#
# Every script's usage is its header comment (the lines after "#!" that start
# with "#"), printed by --help. An argument a script does not know ends it
# with status 2 and its usage on standard error, before any work.
#
# The build job count is VLN_JOBS when set, else the number of cores; a
# script's -j N (also -jN, --jobs N, --jobs=N) overrides both.

vln_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# Ends the script with status 2: the argument it does not know, then its usage.
vln_bad_argument() {
  {
    echo "$(basename "$0"): unknown argument: $1"
    vln_usage
  } >&2
  exit 2
}

# Ends the script with status 2 when an option's value is missing: the
# option, what it needs, then the usage.
#   vln_missing_value <option> <what it needs>
vln_missing_value() {
  {
    echo "$(basename "$0"): $1 needs $2"
    vln_usage
  } >&2
  exit 2
}

# Ends the script with status 2 unless the value is a whole number above 0.
#   vln_check_count <what it counts> <value>
vln_check_count() {
  case "$2" in
    '' | *[!0-9]* | 0) echo "$(basename "$0"): $1 must be a whole number above 0, not \"$2\"" >&2; exit 2 ;;
  esac
}

vln_check_jobs() {
  vln_check_count "the job count" "$1"
}

VLN_JOB_COUNT="${VLN_JOBS:-$(nproc)}"
vln_check_jobs "$VLN_JOB_COUNT"

# vln_jobs_option "$@": when the first argument is a job-count option, sets
# VLN_JOB_COUNT and VLN_SHIFT to the number of arguments it took (else 0).
vln_jobs_option() {
  VLN_SHIFT=0
  case "${1-}" in
    -j | --jobs)
      [ $# -ge 2 ] || vln_missing_value "$1" "a job count"
      vln_check_jobs "$2"; VLN_JOB_COUNT="$2"; VLN_SHIFT=2 ;;
    -j*) vln_check_jobs "${1#-j}"; VLN_JOB_COUNT="${1#-j}"; VLN_SHIFT=1 ;;
    --jobs=*) vln_check_jobs "${1#--jobs=}"; VLN_JOB_COUNT="${1#--jobs=}"; VLN_SHIFT=1 ;;
  esac
}

# For scripts whose only option is the job count: --help prints the usage,
# -j N sets VLN_JOB_COUNT, anything else ends with status 2.
vln_jobs_arguments() {
  while [ $# -gt 0 ]; do
    case "$1" in
      -h | --help) vln_usage; exit 0 ;;
      *) vln_jobs_option "$@"; [ "$VLN_SHIFT" -gt 0 ] || vln_bad_argument "$1"; shift "$VLN_SHIFT" ;;
    esac
  done
}

# The generator for a build folder: Ninja when it is installed and the folder
# is new (an existing folder keeps the generator it was configured with).
vln_generator() {
  if command -v ninja >/dev/null 2>&1 && [ ! -f "$1/CMakeCache.txt" ]; then
    echo "-G Ninja"
  fi
}

# For scripts that take only positional arguments: --help prints the usage;
# an option, or a count outside [least, most], ends with status 2.
#   vln_positional <least> <most> "$@"
vln_positional() {
  local least="$1" most="$2" a
  shift 2
  for a in "$@"; do
    case "$a" in
      -h | --help) vln_usage; exit 0 ;;
      -*) vln_bad_argument "$a" ;;
    esac
  done
  if [ $# -lt "$least" ] || [ $# -gt "$most" ]; then
    {
      echo "$(basename "$0"): expected $least to $most arguments, got $#"
      vln_usage
    } >&2
    exit 2
  fi
}
