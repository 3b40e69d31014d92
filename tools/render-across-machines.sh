#!/usr/bin/env bash
# Renders a batch of files across several machines with GNU parallel: each
# file is sent to a machine (ssh), rendered there by keldra-render, and its
# master and JSON report come back, exactly as a batch on this machine would
# make them (every file is its own render, whatever runs beside it).
#
#   tools/render-across-machines.sh [-S LOGINS] [-o DIR] [-r DIR] [-e EXT] [-R RENDERER] [-b FILE]...
#                                   FILE... [-- KELDRA-RENDER OPTION...]
#
#   -S LOGINS    GNU parallel's --sshlogin: "8/user@host1,8/host2" (8 jobs on
#                each), ":" for this machine (the default)
#   -o DIR       where the masters go, as <name>.<EXT> (default: masters)
#   -r DIR       where the reports go, as <name>.json (default: reports), with
#                GNU parallel's job log (joblog)
#   -e EXT       the masters' extension, which chooses their container (default: wav)
#   -R RENDERER  keldra-render's path on every machine (default: keldra-render on PATH)
#   -b FILE      a file the options name (a --state document), sent to every
#                machine first (GNU parallel's --basefile); repeatable
#
# Give the inputs as paths relative to the current directory: they land at the
# same relative paths on the remote machines, so that the reports name them as
# a local batch does. keldra-render must be installed on every machine. The
# exit status is GNU parallel's: 0 when every file was rendered, else the
# number of files that were not (the job log says which, with keldra-render's
# own exit status).
set -euo pipefail

logins=":" outputs="masters" reports="reports" extension="wav" renderer="keldra-render"
basefiles=()
while getopts "S:o:r:e:R:b:" option; do
  case "$option" in
    S) logins=$OPTARG ;;
    o) outputs=$OPTARG ;;
    r) reports=$OPTARG ;;
    e) extension=$OPTARG ;;
    R) renderer=$OPTARG ;;
    b) basefiles+=(--basefile "$OPTARG") ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

files=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  files+=("$1")
  shift
done
[ $# -gt 0 ] && shift
if [ ${#files[@]} -eq 0 ]; then
  echo "render-across-machines: no files to render" >&2
  exit 2
fi

# The renderer's options, quoted once for the remote shell.
options=$(printf '%q ' "$@")
mkdir -p "$outputs" "$reports"
job="mkdir -p $(printf '%q' "$outputs") $(printf '%q' "$reports") \
&& $(printf '%q' "$renderer") {} -o $(printf '%q' "$outputs")/{/.}.$extension --json $options \
> $(printf '%q' "$reports")/{/.}.json"

exec parallel --will-cite --sshlogin "$logins" "${basefiles[@]}" \
  --transferfile {} --return "$outputs/{/.}.$extension" --return "$reports/{/.}.json" --cleanup \
  --joblog "$reports/joblog" "$job" ::: "${files[@]}"
