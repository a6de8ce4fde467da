// Builds whose C++ library has no threads read for themselves.
#include "read_ahead.h"

namespace quorlin {

void read_ahead_closer::operator()(read_ahead*) const {}

read_ahead_ptr start_read_ahead(int, std::size_t, std::size_t) {
    return nullptr;
}

read_block take_block(read_ahead&) {
    return read_block{nullptr, 0, true, 0};
}

void give_back_block(read_ahead&, char*) {}

}  // namespace quorlin
