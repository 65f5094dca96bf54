# The deploy/ folder, tried for real where the machine allows: the container
# image built and run with podman, a one-node Slurm cluster running the job
# array and the health-check wrapper, and the Kubernetes manifests checked
# offline. Each test exits 77 with a reason, and CTest shows it as skipped,
# where a tool it needs is missing; none is ever passed silently.
# They try the wiring, not the C++ code, so the native suite alone runs them
# (a sanitized build cannot link statically either).
if(CMAKE_CROSSCOMPILING OR WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR KESTRIVAL_SANITIZE)
    return()
endif()
set(deploy_dir "${PROJECT_SOURCE_DIR}/deploy")
find_program(KESTRIVAL_BASH bash REQUIRED)

# The programs of the image, statically linked from the libraries the suite
# builds anyway (only the entry file is compiled again), into container/bin.
# kestrival-fleet joins them once its target exists.
set(container_bin "${CMAKE_CURRENT_BINARY_DIR}/container/bin")
foreach(program kestrival kestrival-compare kestrival-fleet)
    if(NOT TARGET ${program})
        continue()
    endif()
    get_target_property(source_dir ${program} SOURCE_DIR)
    get_target_property(sources ${program} SOURCES)
    set(static_sources "")
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
        list(APPEND static_sources "${source}")
    endforeach()
    add_executable(${program}_static ${static_sources})
    foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(value ${program} ${property})
        if(value)
            set_property(TARGET ${program}_static PROPERTY ${property} "${value}")
        endif()
    endforeach()
    target_link_options(${program}_static PRIVATE -static)
    set_target_properties(${program}_static PROPERTIES OUTPUT_NAME ${program}
        RUNTIME_OUTPUT_DIRECTORY "${container_bin}")
endforeach()
add_test(NAME deploy.container
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/container.sh"
            "${CMAKE_CURRENT_BINARY_DIR}/container" "${CMAKE_CURRENT_BINARY_DIR}/deploy/container"
            "${deploy_dir}")
set_tests_properties(deploy.container PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# A one-node Slurm cluster on this machine: the job array of
# deploy/slurm/kestrival.sbatch, its summary job, and the health-check wrapper
# draining the node. Its daemons listen on Slurm's own ports: any other test
# that needs them takes the same lock.
# Once the build has kestrival-fleet, the test checks the summary job's verdict
# too (the program folders are added before the tests, so the target is known).
set(fleet_program "")
if(TARGET kestrival-fleet)
    set(fleet_program "$<TARGET_FILE:kestrival-fleet>")
endif()
add_test(NAME deploy.slurm_cluster
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/slurm_cluster.sh"
            "$<TARGET_FILE:kestrival>" "${fleet_program}"
            "${CMAKE_CURRENT_BINARY_DIR}/deploy/slurm" "${deploy_dir}")
set_tests_properties(deploy.slurm_cluster PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    RESOURCE_LOCK slurm_ports)

# The Slurm health-check wrapper over a table of answers, with a scontrol
# that records what it was asked, and once with the real check in an empty
# environment.
add_test(NAME deploy.healthcheck_wrapper
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/healthcheck_wrapper.sh"
            "${deploy_dir}" "${CMAKE_CURRENT_BINARY_DIR}/deploy/healthcheck_wrapper"
            "$<TARGET_FILE:kestrival>")
set_tests_properties(deploy.healthcheck_wrapper PROPERTIES TIMEOUT 60)

# The Kubernetes manifests: they parse, hold what the documentation relies
# on, meet the restricted Pod Security level and this project's own rules
# (each rule shown to catch a broken copy, tests/deploy/manifest_faults.yaml),
# and (where the npm package kubernetes-models is installed) have the types
# of their kinds.
set(KESTRIVAL_NODE_MODULES "${PROJECT_SOURCE_DIR}/build/node/node_modules" CACHE PATH
    "node_modules folder holding the npm package kubernetes-models, for the manifest check")
add_test(NAME deploy.manifests
    COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/deploy/check_manifests.py" "${deploy_dir}"
            "${KESTRIVAL_NODE_MODULES}" "${CMAKE_CURRENT_SOURCE_DIR}/deploy/validate_kinds.js")
set_tests_properties(deploy.manifests PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# The wait the run Job's header documents, run as written against a kubectl
# stand-in that answers with a Job's status in turn: it ends on Complete and
# on Failed alike.
add_test(NAME deploy.job_wait
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/job_wait.sh"
            "${deploy_dir}" "${CMAKE_CURRENT_BINARY_DIR}/deploy/job_wait")
set_tests_properties(deploy.job_wait PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# promtool on the metrics golden files and on the alert rules, with the
# rules' own test of series and expected alerts.
set(metrics_goldens
    "${CMAKE_CURRENT_SOURCE_DIR}/report/golden/run.prom"
    "${CMAKE_CURRENT_SOURCE_DIR}/report/golden/health.prom"
    "${CMAKE_CURRENT_SOURCE_DIR}/report/golden/screen.prom"
    "${CMAKE_CURRENT_SOURCE_DIR}/fleet/golden/fleet.prom")
add_test(NAME deploy.prometheus_files
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/prometheus_files.sh"
            "${deploy_dir}" ${metrics_goldens})
set_tests_properties(deploy.prometheus_files PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# A real node_exporter and Prometheus, started by the test on free loopback
# ports: the health check's metrics scraped and queried, and the wrong-results
# alert firing on a file that reports them.
add_test(NAME deploy.prometheus_live
    COMMAND ${KESTRIVAL_BASH} "${CMAKE_CURRENT_SOURCE_DIR}/deploy/prometheus_live.sh"
            "$<TARGET_FILE:kestrival>" "${deploy_dir}"
            "${CMAKE_CURRENT_BINARY_DIR}/deploy/prometheus_live"
            "${CMAKE_CURRENT_SOURCE_DIR}/report/golden/health.prom")
set_tests_properties(deploy.prometheus_live PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
