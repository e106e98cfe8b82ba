# Options of every sanitized run (the sanitizer stages of scripts/run-tests.sh, and scripts/fuzz.sh):
# sourced, so that the runs find the suppression files beside this one. Every report fails the run.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# use_tls=0: this LeakSanitizer (gcc 12) crashes reading the thread-local block glibc keeps for a library
# after dlclose (the plug-in's, once it has thrown an exception); nothing of ours is held only there.
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0:use_tls=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
