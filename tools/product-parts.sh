# Reads the table of the product's parts (cmake/ProductParts.txt; its head says what each field
# means) into bash arrays, for the tools that need it. Source it, then call
#   parts_read [FILE]      (default: the repository's table; MENDWELL_PARTS_FILE overrides it)
# which fills
#   PARTS                  the parts' names, in the table's order
#   PART_KIND[name]        library, agent or program
#   PART_FILE[name]        the file it ships as
#   PART_IMPORTS[name]     what it may import from, as written ("Afx Quillet=registry")
#   PART_TARGETS[name]     its target and the targets of the files it ships with
#   PART_SHIPS[name]       the files it ships with (blank separated)
#   PART_PROGID[name]      an agent's ProgID, empty for a linked agent and the others
#   PART_DRIVER[name], PART_PART[name], PART_KEY[name], PART_SOURCE[name]   an agent's fields
#   OPERATIONS[set]        an operations set's symbols, blank separated
# and returns 1 (with a message) when the table cannot be read or a line is not in its form.

declare -a PARTS=()
declare -A PART_KIND=() PART_FILE=() PART_IMPORTS=() PART_TARGETS=() PART_SHIPS=() PART_PROGID=()
declare -A PART_DRIVER=() PART_PART=() PART_KEY=() PART_SOURCE=() OPERATIONS=()

_parts_trim() {
  local v="$1"
  v="${v#"${v%%[![:space:]]*}"}"
  v="${v%"${v##*[![:space:]]}"}"
  [ "$v" = "-" ] && v=""
  printf '%s' "$v"
}

parts_read() {
  local file=${1:-${MENDWELL_PARTS_FILE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/ProductParts.txt}}
  local line n=0 kind name count
  local -a fields
  PARTS=(); PART_KIND=(); PART_FILE=(); PART_IMPORTS=(); PART_TARGETS=(); PART_SHIPS=()
  PART_PROGID=(); PART_DRIVER=(); PART_PART=(); PART_KEY=(); PART_SOURCE=(); OPERATIONS=()
  [ -r "$file" ] || { echo "the table of parts $file cannot be read" >&2; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    line=$(_parts_trim "$line")
    [ -z "$line" ] || [[ "$line" == \#* ]] && continue
    IFS='|' read -r -a fields <<< "$line|"
    count=$((${#fields[@]}))
    kind=$(_parts_trim "${fields[0]}")
    name=$(_parts_trim "${fields[1]:-}")
    case "$kind:$count" in
      operations:3) OPERATIONS[$name]=$(_parts_trim "${fields[2]}"); continue ;;
      library:3|program:3|agent:9) ;;
      *) echo "$file:$n: not a line of the table: $line" >&2; return 1 ;;
    esac
    PARTS+=("$name")
    PART_KIND[$name]=$kind
    PART_IMPORTS[$name]=$(_parts_trim "${fields[2]}")
    PART_PROGID[$name]=""; PART_SHIPS[$name]=""
    if [ "$kind" = program ]; then PART_FILE[$name]=$name.exe; else PART_FILE[$name]=$name.dll; fi
    PART_TARGETS[$name]=$name
    if [ "$kind" = agent ]; then
      local item
      for item in $(_parts_trim "${fields[3]}"); do
        PART_TARGETS[$name]+=" ${item%%:*}"
        PART_SHIPS[$name]+="${PART_SHIPS[$name]:+ }${item#*:}"
      done
      PART_DRIVER[$name]=$(_parts_trim "${fields[4]}")
      PART_PROGID[$name]=$(_parts_trim "${fields[5]}")
      PART_PART[$name]=$(_parts_trim "${fields[6]}")
      PART_KEY[$name]=$(_parts_trim "${fields[7]}")
      PART_SOURCE[$name]=$(_parts_trim "${fields[8]}")
    fi
  done < "$file"
  [ ${#PARTS[@]} -gt 0 ] || { echo "$file: no parts in the table" >&2; return 1; }
}

# The targets of the table's agents and of the files they ship with, blank separated (after
# parts_read): what a tool that runs the agents builds.
parts_agent_targets() {
  local p out=""
  for p in "${PARTS[@]}"; do
    [ "${PART_KIND[$p]}" = agent ] && out+="${PART_TARGETS[$p]} "
  done
  printf '%s' "$out"
}
