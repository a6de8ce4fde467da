/*
 * Entry point: passes the arguments on and returns quorlin_main's exit status.
 */
#include "dispatch.h"

int main(int argc, char** argv) {
    return quorlin::quorlin_main(argc, argv);
}
