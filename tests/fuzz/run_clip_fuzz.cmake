# One run of the clip fuzzer from the repository's inputs alone: the built-in clips, corpus/ and findings/ are
# copied into a working corpus made afresh for the run, so that what an earlier run found and kept cannot change
# this run's verdict. New inputs go to the working corpus, crashes to the artifact folder, which stays.
#   cmake -DFUZZER=<clip_fuzzer> -DSOURCE_DIR=<repository> -DWORK_DIR=<dir> -DARTIFACT_DIR=<dir>
#         -DSEED=<libFuzzer seed> -DRUNS=<inputs to try> -P run_clip_fuzz.cmake
foreach(variable IN ITEMS FUZZER SOURCE_DIR WORK_DIR ARTIFACT_DIR SEED RUNS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_clip_fuzz.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${ARTIFACT_DIR})
file(GLOB inputs ${SOURCE_DIR}/assets/sound_*.ogg ${SOURCE_DIR}/tests/fuzz/corpus/*.ogg
     ${SOURCE_DIR}/tests/fuzz/findings/*.ogg)
file(COPY ${inputs} DESTINATION ${WORK_DIR})

# -malloc_limit_mb: any single allocation past 64 MB fails the input at once, where the loader takes about 1 MB;
# the resident limit alone is checked by a sampler once a second, so whether an input that touches gigabytes is
# caught would depend on how fast and busy the machine is.
execute_process(COMMAND ${FUZZER} -seed=${SEED} -runs=${RUNS} -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=64
                        -print_final_stats=1
                        -artifact_prefix=${ARTIFACT_DIR}/ ${WORK_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the clip fuzzer failed (${status}); what it found is in ${ARTIFACT_DIR}")
endif()
