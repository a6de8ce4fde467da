#pragma once

namespace quorlin {

// Reads the command line, runs one command, and returns the exit status.
int quorlin_main(int argc, char** argv);

}  // namespace quorlin
