# Where a confined program's CPU time goes, step by step: reads the samples
# of `perf script -F comm,ip,sym` (a header line with the command's name,
# then one indented line a frame) and counts each sample of the programs
# named in `progs` (comma-separated; their first 15 bytes, as the kernel
# keeps a name), and each of a kernel worker of CPU `cpu` that frees a
# filter or a Landlock domain (counted to the first program, the only
# confined one), once, in the first step its stack shows. Prints one line
# a program and step: the program, a tab, the step, a tab, its count of
# samples. bench/run turns them into time per request.
function step_of(stack, worker) {
  if (worker) {
    if (stack ~ / (bpf_prog_free_deferred|bpf_jit_free|__bpf_prog_free|bpf_prog_pack_free) /) {
      return "workers: the filter freed"
    }
    if (stack ~ / (free_ruleset_work|landlock_[a-z_]*) /) return "workers: the Landlock domains freed"
    return ""
  }
  if (stack ~ / (do_seccomp|__x64_sys_seccomp|__se_sys_seccomp) /) return "filter: installed"
  if (stack ~ / (__secure_computing|__seccomp_filter) /) return "filter: run at each call"
  if (stack ~ / __se_sys_landlock_create_ruleset /) return "Landlock: rulesets created"
  if (stack ~ / __se_sys_landlock_add_rule /) return "Landlock: rules added"
  if (stack ~ / __se_sys_landlock_restrict_self /) return "Landlock: rulesets taken on"
  if (stack ~ / (__seccomp_filter_release|bpf_prog_destroy) /) return "exit: the filter released"
  if (stack ~ / (hook_cred_free|landlock_put_ruleset|landlock_free_ruleset) /) {
    return "exit: the domains released"
  }
  if (stack ~ / (hook_[a-z_]*|is_access_to_paths_allowed|landlock_[a-z_]*) /) {
    return "Landlock: checks of later calls"
  }
  return "everything else"
}
BEGIN {
  named = split(progs, prog, ",")
  for (i = 1; i <= named; i++) short[substr(prog[i], 1, 15)] = prog[i]
}
function flush() {
  if (comm == "") return
  worker = comm ~ ("^kworker/" cpu ":") || comm ~ ("^ksoftirqd/" cpu "$")
  who = worker ? prog[1] : (comm in short) ? short[comm] : ""
  if (who != "") {
    step = step_of(stack " ", worker)
    if (step != "") count[who "\t" step]++
  }
  comm = ""
  stack = ""
}
/^[^ \t]/ { flush(); comm = $0; sub(/[ \t]+$/, "", comm); next }
/^[ \t]/ { stack = stack " " $2; next }
END {
  flush()
  for (key in count) printf "%s\t%d\n", key, count[key]
}
