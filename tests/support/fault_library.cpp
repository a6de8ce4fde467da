/*
 * Builds environment settings that preload the fault library named by QUORLIN_FAULT_LIBRARY,
 * passing the operation, count, errno and an optional mark.
 */
#include "fault_library.h"

namespace quorlin_test {

run_options fault_options(const std::string& op, int n, int error, const std::string& mark) {
    run_options options;
    options.environment = {
        std::string("LD_PRELOAD=") + QUORLIN_FAULT_LIBRARY,
        "QUORLIN_FAULT_OP=" + op,
        "QUORLIN_FAULT_N=" + std::to_string(n),
        "QUORLIN_FAULT_ERRNO=" + std::to_string(error),
    };
    if (!mark.empty()) {
        options.environment.push_back("QUORLIN_FAULT_MARK=" + mark);
    }
    return options;
}

run_options stop_options(const std::string& action, const std::string& at, int n,
                         const std::string& mark) {
    // A stop reuses the fault settings with errno 0, puts the action in the operation slot, and
    // adds where to stop.
    run_options options = fault_options(action, n, 0, mark);
    options.environment.push_back("QUORLIN_FAULT_AT=" + at);
    return options;
}

}  // namespace quorlin_test
