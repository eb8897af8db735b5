#!/usr/bin/env bash
# The deploy guide shows each file of docs/snippets as it is, as a code
# block, and each of them is used by a server test, the demo, the package or
# the fresh-root test (tests/host):
# a snippet in the guide cannot drift from what the tests serve with.
# usage: doc_snippets.sh
server_name=doc-snippets
source "$(dirname "$0")/lib.sh"

guide=$project_dir/docs/deploy.md
guide_text=$(cat "$guide")
users=("$tests_dir"/*.sh "$tests_dir/CMakeLists.txt" "$project_dir/scripts/write-lighttpd-conf"
       "$project_dir/packaging/CMakeLists.txt" "$project_dir/tests/host/guide-steps")

# shown SNIPPET INDENT: the guide holds SNIPPET with each line that is not
# empty behind INDENT.
shown() {
  local block
  block=$(sed "s/^./$2&/" "$1")
  [[ "$guide_text" == *"$block"* ]]
}

for snippet in "$project_dir"/docs/snippets/*; do
  name=$(basename "$snippet")
  checks=$((checks + 1))
  # Four spaces make a code block; six, one inside a list item.
  shown "$snippet" '    ' || shown "$snippet" '      ' ||
    fail "$guide does not show docs/snippets/$name as it is"
  checks=$((checks + 1))
  grep -qF "$name" "${users[@]}" || fail "no test, script or package uses docs/snippets/$name"
done
note "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
