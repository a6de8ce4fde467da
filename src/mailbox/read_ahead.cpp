#include "read_ahead.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform.h"

namespace quorlin {

namespace {

// One block being scanned, one ready, one being read.
constexpr std::size_t block_count = 3;

enum class block_state { free, reading, ready, taken };

struct alignas(64) block_slot {
    // Changed under the lock only; read without it while spinning.
    std::atomic<block_state> state = block_state::free;
    read_block block;
};

// Both threads usually find the other's block done within microseconds; a
// short spin spares them a sleep and a wake-up per block.
constexpr int spin_rounds = 50000;

template <typename Ready>
void spin_for(const Ready& ready) {
    for (int i = 0; i < spin_rounds && !ready(); ++i) {
    }
}

}  // namespace

struct read_ahead {
    int fd = -1;
    std::size_t front_room = 0;
    std::size_t block_size = 0;
    std::size_t stride = 0;
    std::unique_ptr<char[]> storage;  // 64 bytes more, for the alignment
    char* memory = nullptr;
    block_slot slots[block_count];
    std::size_t next_to_take = 0;
    std::atomic<bool> stopping = false;
    std::atomic<bool> finished = false;  // the reading thread has left its loop
    std::mutex lock;
    std::condition_variable block_ready;
    std::condition_variable block_free;
    std::thread reader;
};

namespace {

// Fills one block whole, as the scanner's own reads would: only the end of
// the file or a failed read leaves it short.
read_block fill_block(const read_ahead& ahead, char* base) {
    read_block block;
    block.base = base;
    char* into = base + ahead.front_room;
    while (block.size < ahead.block_size) {
        long n = os_read(ahead.fd, into + block.size, ahead.block_size - block.size);
        if (n < 0) {
            block.error = errno;
            break;
        }
        if (n == 0) {
            block.end = true;
            break;
        }
        block.size += static_cast<std::size_t>(n);
    }
    return block;
}

void read_blocks_until_the_end(read_ahead& ahead) {
    for (std::size_t i = 0;; i = (i + 1) % block_count) {
        block_slot& slot = ahead.slots[i];
        spin_for([&] { return slot.state.load() == block_state::free || ahead.stopping.load(); });
        {
            std::unique_lock<std::mutex> held(ahead.lock);
            ahead.block_free.wait(
                held, [&] { return ahead.stopping || slot.state == block_state::free; });
            if (ahead.stopping) {
                return;
            }
            slot.state = block_state::reading;
        }
        read_block block = fill_block(ahead, ahead.memory + i * ahead.stride);
        {
            std::lock_guard<std::mutex> held(ahead.lock);
            slot.block = block;
            slot.state = block_state::ready;
        }
        ahead.block_ready.notify_one();
        if (block.end || block.error != 0) {
            return;
        }
    }
}

void read_blocks(read_ahead& ahead) {
    read_blocks_until_the_end(ahead);
    {
        std::lock_guard<std::mutex> held(ahead.lock);
        ahead.finished = true;
    }
    ahead.block_ready.notify_one();
}

}  // namespace

void read_ahead_closer::operator()(read_ahead* ahead) const {
    {
        std::lock_guard<std::mutex> held(ahead->lock);
        ahead->stopping = true;
    }
    ahead->block_free.notify_one();
    if (ahead->reader.joinable()) {
        ahead->reader.join();
    }
    std::default_delete<read_ahead>()(ahead);
}

read_ahead_ptr start_read_ahead(int fd, std::size_t front_room, std::size_t block_size) {
    // Without the memory or the thread the caller reads for itself, as it
    // always can.
    try {
        read_ahead_ptr ahead(std::make_unique<read_ahead>().release());
        ahead->fd = fd;
        ahead->front_room = front_room;
        ahead->block_size = block_size;
        ahead->stride = (front_room + block_size + 63) & ~std::size_t{63};
        // Zeroed: the scanner looks at whole 64-byte chunks, also past the
        // last byte read.
        ahead->storage = std::make_unique<char[]>(ahead->stride * block_count + 64);
        auto address = reinterpret_cast<std::uintptr_t>(ahead->storage.get());
        ahead->memory = ahead->storage.get() + (64 - address % 64) % 64;
        ahead->reader = std::thread(read_blocks, std::ref(*ahead));
        return ahead;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
}

read_block take_block(read_ahead& ahead) {
    block_slot& slot = ahead.slots[ahead.next_to_take];
    spin_for([&] { return slot.state.load() == block_state::ready || ahead.finished.load(); });
    std::unique_lock<std::mutex> held(ahead.lock);
    ahead.block_ready.wait(held,
                           [&] { return slot.state == block_state::ready || ahead.finished; });
    if (slot.state != block_state::ready) {
        // Asked again after the last block: the end again, never a wait
        // without end.
        slot.block = read_block{ahead.memory + ahead.next_to_take * ahead.stride, 0, true, 0};
    }
    slot.state = block_state::taken;
    ahead.next_to_take = (ahead.next_to_take + 1) % block_count;
    return slot.block;
}

void give_back_block(read_ahead& ahead, char* base) {
    std::size_t i = static_cast<std::size_t>(base - ahead.memory) / ahead.stride;
    {
        std::lock_guard<std::mutex> held(ahead.lock);
        ahead.slots[i].state = block_state::free;
    }
    ahead.block_free.notify_one();
}

}  // namespace quorlin
