// Writes a benchmark folder or message file:
//
//   generate_folder FOLDER SIZE_MIB [SEED]   messages until the folder holds
//                                           at least SIZE_MIB MiB; prints
//                                           "<messages> <bytes>"
//   generate_folder --message FILE BYTES     one message of exactly BYTES
//
// The output is the same for the same arguments on every machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "folder_generator.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

int fail(const char* file, const char* reason) {
    std::fprintf(stderr, "generate_folder: %s: %s\n", file, reason);
    return 1;
}

bool parse_count(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool write_and_close(file_handle file, const char* path, const std::string& data) {
    if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
        fail(path, std::strerror(errno));
        return false;
    }
    if (std::fclose(file.release()) != 0) {
        fail(path, std::strerror(errno));
        return false;
    }
    return true;
}

int write_message(const char* path, unsigned long long size) {
    file_handle file(std::fopen(path, "wb"));
    if (!file) {
        return fail(path, std::strerror(errno));
    }
    quorlin_bench::random_source random{quorlin_bench::default_seed ^ size};
    std::string message;
    quorlin_bench::append_message_of_size(random, static_cast<std::size_t>(size), message);
    return write_and_close(std::move(file), path, message) ? 0 : 1;
}

int write_folder(const char* path, unsigned long long size_mib, unsigned long long seed) {
    file_handle file(std::fopen(path, "wb"));
    if (!file) {
        return fail(path, std::strerror(errno));
    }
    const unsigned long long target = size_mib * 1024 * 1024;
    quorlin_bench::random_source random{seed};
    // A message that would take the folder more than an eighth past its
    // size is left out, so that small folders stay near their size.
    const unsigned long long limit = target + target / 8;
    std::string chunk, message;
    unsigned long long written = 0, messages = 0, made = 0;
    // Messages are written in chunks of a few MiB, so memory stays small.
    while (written < target) {
        chunk.clear();
        while (chunk.size() < (4u << 20) && written + chunk.size() < target) {
            message.clear();
            quorlin_bench::append_message(random, made++, message);
            if (written + chunk.size() + message.size() <= limit) {
                chunk += message;
                ++messages;
            }
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            return fail(path, std::strerror(errno));
        }
        written += chunk.size();
    }
    if (!write_and_close(std::move(file), path, std::string())) {
        return 1;
    }
    std::printf("%llu %llu\n", messages, written);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long a = 0, seed = quorlin_bench::default_seed;
    if (argc == 4 && std::strcmp(argv[1], "--message") == 0 && parse_count(argv[3], a) &&
        a >= 1024) {
        return write_message(argv[2], a);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--message") != 0 &&
        parse_count(argv[2], a) && a > 0 && (argc == 3 || parse_count(argv[3], seed))) {
        return write_folder(argv[1], a, seed);
    }
    std::fprintf(stderr,
                 "usage: generate_folder FOLDER SIZE_MIB [SEED]\n"
                 "       generate_folder --message FILE BYTES\n");
    return 2;
}
